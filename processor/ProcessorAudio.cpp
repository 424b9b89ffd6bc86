// The audio callback: sub-blocks of at most 64 samples, MIDI at its sample positions, one
// engine record per sub-block, and the bypass crossfade with the engine asleep while dry.
#include "processor/PluginProcessor.h"
#include "engine/Dsp.h"

#include <cmath>

namespace
{
// The modulation runs at the engine's control rate.
constexpr int subBlockSize = kv::kMaxBlock;
constexpr double bypassFadeSeconds = 0.02;

// Rounds half away from zero and limits to 0..maxIndex: the choice index of a raw value.
int choiceIndex (float raw, int maxIndex)
{
    return juce::jlimit (0, maxIndex, (int) std::lround (raw));
}
} // namespace

void KelvaneProcessor::prepareToPlay (double sampleRate, int)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
    {
        prepared = false;
        return;
    }
    engine.prepare (sampleRate);
    bypassMix = bypassRaw->load() > 0.5f ? 1.0f : 0.0f; // start at the end of the current setting
    engineAsleep = false;
    prepared = true;
}

void KelvaneProcessor::reset()
{
    if (prepared)
        engine.reset();
    for (auto& lfo : lfoTables)
        lfo.phase = 0.0;
    for (auto& e : envStates)
    {
        e.level = 0.0f;
        e.stage = 0;
    }
}

void KelvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

KelvaneProcessor::HostTiming KelvaneProcessor::readHostTiming() const
{
    HostTiming timing;
    auto* head = getPlayHead();
    if (head == nullptr)
        return timing;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return timing;

    // A tempo or position that is not a usable number counts as absent.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        timing.bpm = *bpm;
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
        timing.ppq = *ppq;
    timing.playing = position->getIsPlaying();
    return timing;
}

void KelvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
         ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    auto event = midi.cbegin();
    const auto eventsEnd = midi.cend();
    // Events the sub-blocks did not reach (stamped at or after the block's end, or in a block
    // that runs nothing) still count: a lost note-off would hold its note for ever. They act
    // from the next block on.
    const auto handleRemainingMidi = [&]
    {
        for (; event != eventsEnd; ++event)
            handleMidi ((*event).data, (*event).numBytes);
    };

    // Before prepareToPlay (or with no usable sample rate) the audio passes untouched.
    if (! prepared || ! (getSampleRate() > 0.0))
    {
        handleRemainingMidi();
        return;
    }

    const auto timing = readHostTiming();
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    if (numChannels == 0 || n <= 0)
    {
        handleRemainingMidi();
        return;
    }

    const bool bypassed = hostBypassed || bypassRaw->load() > 0.5f;
    const float step = (float) (1.0 / (bypassFadeSeconds * getSampleRate()));
    float* const left = buffer.getWritePointer (0);
    float* const right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int subStart = 0; subStart < n; subStart += subBlockSize)
    {
        const int len = juce::jmin (subBlockSize, n - subStart);

        for (; event != eventsEnd && (*event).samplePosition < subStart + len; ++event)
            handleMidi ((*event).data, (*event).numBytes);

        float lfo[numCombs], env[numCombs];
        for (int k = 0; k < numCombs; ++k)
        {
            lfo[k] = advanceLfo (k, subStart, len, timing);
            env[k] = stepEnvelope (k, len);
        }

        if (bypassed && bypassMix >= 1.0f)
        {
            engineAsleep = true; // fully dry: the input passes untouched and the engine costs nothing
            continue;
        }
        if (engineAsleep)
        {
            engine.wakeAll();
            engine.firstBlock = true;
            engineAsleep = false;
        }

        float dryL[subBlockSize], dryR[subBlockSize];
        const bool needDry = bypassMix > 0.0f || bypassed;
        if (needDry)
        {
            std::copy (left + subStart, left + subStart + len, dryL);
            if (right != nullptr)
                std::copy (right + subStart, right + subStart + len, dryR);
        }

        kv::EngineParams p;
        for (int k = 0; k < numCombs; ++k)
        {
            const auto& r = combRefs[k];
            p.comb[k] = combParamsFrom (k, lfo[k], env[k], voicingBuffers[k].levels.acquire().data());
            p.on[k] = r.on->load() > 0.5f;
            p.disp[k] = { r.dispAmount->load(), r.dispFreq->load(), r.dispSpread->load(), r.dispZap->load(),
                          r.dispPost->load() > 0.5f };
        }
        p.outputDb = modulatedOutputDb (lfo, env);
        p.clipMode = choiceIndex (clipRaw->load(), 3);
        p.autogain = autogainRaw->load() > 0.5f;
        const int tail = choiceIndex (tailRaw->load(), 2);
        p.tailSeconds = tail == 1 ? 4.0f : (tail == 2 ? 1.0f : 0.0f);

        float* channels[2] = { left + subStart, right != nullptr ? right + subStart : nullptr };
        engine.processBlock (channels, len, p);

        if (needDry)
        {
            const float target = bypassed ? 1.0f : 0.0f;
            for (int i = 0; i < len; ++i)
            {
                bypassMix =
                    bypassMix < target ? juce::jmin (target, bypassMix + step) : juce::jmax (target, bypassMix - step);
                channels[0][i] += (dryL[i] - channels[0][i]) * bypassMix;
                if (channels[1] != nullptr)
                    channels[1][i] += (dryR[i] - channels[1][i]) * bypassMix;
            }
        }
    }

    handleRemainingMidi();
}

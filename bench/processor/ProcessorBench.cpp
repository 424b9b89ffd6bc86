// The whole audio callback as a host drives it: MIDI, modulation, the parameter record,
// the engine and the bypass path, for 512-sample stereo blocks at 48 kHz.
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

// Converts a plain value to the parameter's 0 to 1 range and notifies the host, as an automation
// move would; the id must name an existing parameter.
void setPlain (KelvaneProcessor& p, const juce::String& id, float v)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

// For each of the three combs, switches it on at density 16 and sets the ten mutation parameters
// to the plain values listed, in ParamIDs::mutations order.
void heavy (KelvaneProcessor& p)
{
    for (int k = 0; k < 3; ++k)
    {
        const auto id = [k] (const char* base) { return ParamIDs::comb (base, k); };
        setPlain (p, id ("on"), 1);
        setPlain (p, id ("density"), 16);
        setPlain (p, id ("drift"), 1);
        setPlain (p, id ("dispAmount"), 1);
        setPlain (p, id ("mod_freq"), 0.3f);
        setPlain (p, id ("env_mix"), 0.5f);
        setPlain (p, id ("keytrack"), 1);
        const float mutations[] = { 4, 0.3f, 0.5f, 0.4f, 0.3f, 0.5f, 0.3f, 0.4f, 0.5f, 0.5f };
        for (int m = 0; m < 10; ++m)
            setPlain (p, id (ParamIDs::mutations[m]), mutations[m]);
    }
}

void run (benchmark::State& state, bool isHeavy, bool bypassed)
{
    juce::ScopedJuceInitialiser_GUI juce;
    KelvaneProcessor p;
    if (isHeavy)
        heavy (p);
    if (bypassed)
        setPlain (p, "bypass", 1);
    // Rate and block size are set before prepareToPlay, as a host does before playback.
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random r (1);
    juce::MidiBuffer midi;
    // A note-on (note 60, velocity 100) at sample offset 100 of the 512-sample block, added once
    // before the timed loop.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
    for (auto _ : state)
    {
        // The block is refilled with noise in [-0.1, 0.1) every iteration, since processBlock
        // writes its output into the same buffer.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, r.nextFloat() * 0.2f - 0.1f);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_frame"] =
        benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // For example 1000 iterations are 512,000 frames, about 10.67 s of audio, divided by the
    // elapsed time.
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

static void BM_ProcessorDefault (benchmark::State& s)
{
    run (s, false, false);
}
static void BM_ProcessorHeavy (benchmark::State& s)
{
    run (s, true, false);
}
static void BM_ProcessorBypassedAsleep (benchmark::State& s)
{
    run (s, true, true);
}
BENCHMARK (BM_ProcessorDefault)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorHeavy)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorBypassedAsleep)->Unit (benchmark::kMicrosecond);

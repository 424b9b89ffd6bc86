// The real-time modulation sources (MIDI note stack, pitch bend, keytrack, LFOs, envelopes)
// and the routing that turns a comb's parameters and modulation into its engine record.
// Audio thread, except combParamsWith, which the editor calls too.
#include "processor/PluginProcessor.h"
#include "engine/Envelope.h"

#include <cmath>

namespace
{
namespace env = kv::envelope;

constexpr int keytrackReferenceNote = 45; // A2, 110 Hz: the default comb frequency
// When the stack is full, the oldest held note is dropped to make room.
constexpr int maxHeldNotes = 16;

// Rounds half away from zero, as the density and genome knobs expect.
int roundHalfAway (float v)
{
    return (int) std::lround (v);
}

// A choice index of a raw value; a value that is no number counts as 0.
int toIndex (float raw)
{
    // NaN fails both comparisons and negatives fail the first, so both give 0. Any other value is
    // truncated.
    return raw >= 0.0f && raw < 1000.0f ? (int) raw : 0;
}

// The fractional part, in 0..1; a phase that is no longer a number starts again at 0.
double wrapPhase (double phase)
{
    // For example, -0.25 gives 0.75. A tiny negative such as -1e-20 rounds to 1.0 after the
    // subtraction, and the last check turns it into 0.
    if (! std::isfinite (phase))
        return 0.0;
    phase -= std::floor (phase);
    return phase >= 0.0 && phase < 1.0 ? phase : 0.0;
}
} // namespace

void KelvaneProcessor::handleMidi (const juce::uint8* data, int numBytes)
{
    if (numBytes < 1)
        return;
    // The channel bits are masked off, so messages on every channel are handled.
    const int status = data[0] & 0xf0;
    const int d1 = numBytes > 1 ? data[1] & 0x7f : 0;
    const int d2 = numBytes > 2 ? data[2] & 0x7f : 0;

    const auto removeHeld = [this] (int note)
    {
        for (int i = 0; i < heldCount; ++i)
            if (heldNotes[i] == note)
            {
                for (int j = i; j + 1 < heldCount; ++j)
                    heldNotes[j] = heldNotes[j + 1];
                --heldCount;
                return;
            }
    };

    // A note-on with velocity 0 fails this test and is handled as a note-off by the next branch.
    if (status == 0x90 && numBytes >= 3 && d2 > 0)
    {
        // A repeated note is moved to the top of the stack instead of being added twice.
        removeHeld (d1);
        if (heldCount == maxHeldNotes)
            removeHeld (heldNotes[0]);
        heldNotes[heldCount++] = d1;
        currentNote.exchange (d1);
        ++noteOnCounter;
    }
    else if ((status == 0x80 || status == 0x90) && numBytes >= 3)
    {
        // A note-off with nothing held changes nothing, and the keytrack is not recomputed.
        if (heldCount == 0)
            return;
        removeHeld (d1);
        // The most recent note still held becomes current. When the last note is released,
        // currentNote keeps the released note.
        if (heldCount > 0)
            currentNote.exchange (heldNotes[heldCount - 1]);
    }
    else if (status == 0xb0 && numBytes >= 3 && (d1 == 123 || d1 == 120))
    {
        heldCount = 0;
    }
    else if (status == 0xe0 && numBytes >= 3)
    {
        // The bend range is ±2 semitones: 0 gives -2, 8192 gives 0, and 16383 gives about +1.9998.
        bendSemitones = (float) ((d2 * 128 + d1) - 8192) / 8192.0f * 2.0f;
    }
    else
    {
        return;
    }
    // Only the handled messages reach this call; all others returned early.
    updateKeytrack();
}

void KelvaneProcessor::updateKeytrack()
{
    const int note = currentNote.load();
    // Before any note arrives, only the bend counts. Note 57 with no bend gives +12.
    keytrackSemitones.exchange ((note < 0 ? 0.0f : (float) (note - keytrackReferenceNote)) + bendSemitones);
}

// Returns the table value at the phase the sub-block starts on, and then advances the phase for
// the next sub-block.
float KelvaneProcessor::advanceLfo (int k, int subStart, int len, const HostTiming& timing)
{
    const auto& r = combRefs[k];
    auto& lfo = lfoTables[k];
    const double sr = getSampleRate();
    const double beats = kv::lfoDivisionBeats (toIndex (r.lfoDiv->load()), toIndex (r.lfoType->load()));
    const bool synced = r.lfoSync->load() > 0.5f;

    double readPhase;
    if (synced && timing.playing)
    {
        // Locked to the host's bar position. Each term is brought into one cycle before they
        // are added, so no position or tempo a host reports can overflow the sum.
        const double offsetBeats = subStart / sr * timing.bpm / 60.0;
        readPhase = wrapPhase (std::fmod (timing.ppq, beats) / beats + std::fmod (offsetBeats, beats) / beats);
        lfo.phase = readPhase;
    }
    else
    {
        // Synced while the host is stopped, the LFO runs free at the tempo's rate for the
        // division.
        const double rate = synced ? (timing.bpm / 60.0) / beats : (double) r.lfoRate->load();
        readPhase = wrapPhase (lfo.phase);
        // For example, 2 Hz over 64 samples at 48 kHz advances the phase by about 0.00267 of a
        // cycle.
        lfo.phase = wrapPhase (lfo.phase + std::fmod (rate * len / sr, 1.0));
    }

    const float p = (float) readPhase;
    const float x = (p - std::floor (p)) * (float) (lfoTableSize - 1);
    // i stops one short of the end, so i + 1 is always inside the table for the interpolation.
    const int i = juce::jlimit (0, lfoTableSize - 2, (int) x);
    const auto& t = lfo.table.acquire();
    const float value = t[(size_t) i] + (t[(size_t) i + 1] - t[(size_t) i]) * (x - (float) i);

    // Phase and value are stored in atomics for readers outside this call.
    lfoPhase[k].exchange (p);
    lfoValue[k].exchange (value);
    return value;
}

float KelvaneProcessor::stepEnvelope (int k, int len)
{
    const auto& r = combRefs[k];
    auto& e = envStates[k];
    // For example, 64 samples at 48 kHz give about 1.33 ms.
    const double dt = len / getSampleRate() * 1000.0;

    // Comparing against the counter catches any note-on since the last sub-block, even several of
    // them.
    if (e.lastNoteOn != noteOnCounter)
    {
        // Every note-on, legato too, restarts the attack from the current level.
        e.lastNoteOn = noteOnCounter;
        e.stage = env::attack;
    }
    else if (heldCount == 0 && (e.stage == env::attack || e.stage == env::decay || e.stage == env::sustain))
    {
        e.stage = env::release;
    }

    env::advance (e.level, e.stage, dt,
                  { r.envAttack->load(), r.envDecay->load(), r.envSustain->load(), r.envRelease->load() });

    envLevel[k].exchange (e.level);
    envStage[k].exchange (e.stage);
    return e.level;
}

kv::CombParams KelvaneProcessor::combParamsWith (int k, float lfo, float env) const
{
    k = juce::jlimit (0, numCombs - 1, k);
    // The same routing as the audio path, with the comb clamped and the voicing levels taken from
    // latest().
    return combParamsFrom (k, lfo, env, voicingBuffers[k].levels.latest().data());
}

kv::CombParams KelvaneProcessor::combParamsFrom (int k, float lfo, float env, const float* levels) const
{
    const auto& r = combRefs[k];
    kv::CombParams c;

    c.freq = r.freq->load();
    const float keytrack = r.keytrack->load() > 0.5f ? std::exp2 (keytrackSemitones.load() / 12.0f) : 1.0f;
    c.feedback = r.feedback->load();
    c.damping = r.damping->load();
    c.density = juce::jlimit (1, 16, roundHalfAway (r.density->load()));
    c.spread = r.spread->load();
    c.stereo = r.stereo->load();
    c.drift = r.drift->load();
    c.mix = r.mix->load();
    c.genome = roundHalfAway (r.genome->load());
    c.stretch = r.stretch->load();
    c.coupling = r.coupling->load();
    c.drive = r.drive->load();
    c.disperse = r.disperse->load();
    c.loopHp = r.loopHp->load();
    c.bend = r.bend->load();
    c.shift = r.shift->load();
    c.crush = r.crush->load();
    c.duck = r.duck->load();
    c.tilt = r.tilt->load();

    std::copy (levels, levels + voicingLevels, c.voicing);

    // A negative lfo or env value means that source is switched off.
    if (lfo >= 0.0f || env >= 0.0f)
    {
        // The entries follow target order. The density target has no float field and is handled by
        // the else branch below.
        float* fields[] = { &c.freq, &c.feedback, &c.damping, nullptr, &c.spread, &c.stereo, &c.drift, &c.mix };
        // Only the first eight targets are routed here; the output target is summed by
        // modulatedOutputDb.
        for (int t = 0; t < 8; ++t)
        {
            const float lfoDepth = lfo >= 0.0f ? r.mods[t].depth->load() : 0.0f;
            const float envDepth = env >= 0.0f ? r.envDepths[t]->load() : 0.0f;
            // The envelope flags are set whenever an envelope depth is non-zero, even when the LFO
            // is off.
            if (envDepth != 0.0f)
                (t == 0 ? c.envOnFreq : c.envOnKnobs) = true;
            if (lfoDepth == 0.0f && envDepth == 0.0f)
                continue;

            auto* target = r.mods[t].target;
            const float l = r.lfoBipolar[t].load() ? 2.0f * lfo - 1.0f : lfo;
            const float knob = target->getValue();
            // The sum is taken in normalised knob space. For example, knob 0.5, LFO depth 0.3 at l
            // = -0.5, and envelope depth 0.2 at env 1 give 0.55.
            float n = (knob + lfoDepth * l) + envDepth * env;
            if (! std::isfinite (n)) // a broken modulation source leaves the knob where it is
                n = knob;
            n = juce::jlimit (0.0f, 1.0f, n);
            const float value = target->convertFrom0to1 (n);
            if (fields[t] != nullptr)
                *fields[t] = value;
            else
                c.density = juce::jlimit (1, 16, roundHalfAway (value));
        }
    }

    // Keytrack is applied after modulation. For example, 110 Hz at +12 semitones gives 220 Hz, and
    // the result is then limited to 20..20000.
    c.freq = juce::jlimit (20.0f, 20000.0f, c.freq * keytrack);
    return c;
}

float KelvaneProcessor::modulatedOutputDb (const float* lfo, const float* env) const
{
    // The last target is the output level.
    constexpr int output = numTargets - 1;
    float sum = 0.0f;
    bool modulated = false;
    for (int k = 0; k < numCombs; ++k)
    {
        const auto& r = combRefs[k];
        // A comb that is off adds nothing to the sum.
        if (! (r.on->load() > 0.5f))
            continue;
        if (const float depth = r.mods[output].depth->load(); depth != 0.0f)
        {
            sum += depth * (r.lfoBipolar[output].load() ? 2.0f * lfo[k] - 1.0f : lfo[k]);
            modulated = true;
        }
        if (const float depth = r.envDepths[output]->load(); depth != 0.0f)
        {
            sum += depth * env[k];
            modulated = true;
        }
    }

    if (! modulated)
        return outputRaw->load();
    // Comb 0's output target does the conversion: the summed offset is added to its knob value,
    // limited to 0..1, and converted back to decibels.
    auto* param = combRefs[0].mods[output].target;
    return param->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param->getValue() + sum));
}

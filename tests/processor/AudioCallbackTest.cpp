/*
 * Exercises the processor's audio callback: dry pass-through when unprepared, finite output at any
 * block length, mono and extra channels, panel and host bypass fades, what reset clears,
 * output-level modulation, allocation-free processing and a randomised soak. Most tests use the
 * prepared processor `p` from ProcessorFixture and its `set` helper; a few build their own
 * KelvaneProcessor. The checks read internal members (bypassMix, engineAsleep, lfoTables,
 * envStates, heldCount, engine.outputGain) directly, so renaming those breaks these tests. The
 * local helpers build seeded noise, compare buffers exactly and measure peaks.
 */
#include "../engine/AllocationCounter.h"
#include "ProcessorFixture.h"

#include <cmath>

namespace
{
juce::AudioBuffer<float> noise (int channels, int n, int seed = 1)
{
    juce::Random r (seed);
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);
    return b;
}

// Exact float equality over channels [0, channels) and samples [from, a.getNumSamples()); b must
// have at least as many channels and samples as are read from a.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels, int from = 0)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

// Largest absolute sample of one channel over [from, to); an empty range gives 0.
float peak (const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    float m = 0;
    for (int i = from; i < to; ++i)
        m = std::max (m, std::abs (b.getSample (ch, i)));
    return m;
}
} // namespace

using AudioCallback = ProcessorFixture;

// For -1 the processor is never prepared at all; 0 and NaN reach prepareToPlay as invalid rates.
// In all three cases the block must come back unchanged, and reset must still be callable
// afterwards.
TEST (AudioCallbackUnprepared, PassesAudioUntouchedBeforePrepareOrWithoutARate)
{
    for (double rate : { -1.0, 0.0, std::numeric_limits<double>::quiet_NaN() })
    {
        KelvaneProcessor p;
        // -1 fails both tests and skips preparation; 0 passes the first test and NaN the second.
        if (rate >= 0.0 || std::isnan (rate))
        {
            p.setRateAndBufferSizeDetails (rate, 256);
            p.prepareToPlay (rate, 256);
        }
        auto buffer = noise (2, 256);
        const auto original = buffer;
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        p.reset();
        EXPECT_TRUE (identical (buffer, original, 2)) << rate;
    }
}

TEST_F (AudioCallback, RingsAndStaysFiniteForAnyBlockLength)
{
    // Covers an empty block, a single sample, lengths either side of 64 and blocks longer than
    // 4096; seeding with n gives each length its own noise.
    for (int n : { 0, 1, 63, 64, 65, 150, 4096, 10000 })
    {
        auto buffer = noise (2, n, n);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << n;
    }
    // An impulse rings on after the input has gone.
    juce::AudioBuffer<float> impulse (2, 4800);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    // Clears any ring left by the noise blocks, so the tail measured next comes from this impulse
    // alone.
    p.reset();
    p.processBlock (impulse, midi);
    // The second half of the block holds no input, so anything above 1e-6 there is the combs still
    // ringing.
    EXPECT_GT (peak (impulse, 0, 2400, 4800), 1e-6f);
}

TEST_F (AudioCallback, MonoAndExtraChannels)
{
    // Mono: the left channel is processed alone.
    auto mono = noise (1, 512);
    const auto monoIn = mono;
    juce::MidiBuffer midi;
    p.processBlock (mono, midi);
    // With one channel the output must still differ from the input, which shows the wet path runs
    // on mono buffers.
    EXPECT_FALSE (identical (mono, monoIn, 1));

    // Four channels: only the first two are touched.
    auto quad = noise (4, 512, 7);
    const auto quadIn = quad;
    p.processBlock (quad, midi);
    // Channels 2 and 3 must match the input exactly, not just approximately.
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (quad.getSample (ch, i), quadIn.getSample (ch, i));
}

TEST_F (AudioCallback, BypassFadesSleepsAndWakesFromSilence)
{
    juce::MidiBuffer midi;
    auto warm = noise (2, 9600);
    // 9600 samples of noise leave the combs ringing; the tail of this block is measured later as
    // the reference level.
    p.processBlock (warm, midi); // the combs ring

    set ("bypass", 1.0f);
    // 20 ms is 960 steps of 1/960; float rounding leaves the last step for sample 961.
    auto fading = noise (2, 1024, 3);
    const auto fadingIn = fading;
    p.processBlock (fading, midi);
    // One 1024-sample block, longer than the 961 samples the fade needs, is enough to reach a full
    // dry mix.
    EXPECT_EQ (p.bypassMix, 1.0f);
    // The engine keeps running through the block in which the fade finishes; it only sleeps on the
    // next block.
    EXPECT_FALSE (p.engineAsleep) << "the engine ran during the fade";
    EXPECT_EQ (fading.getSample (0, 1000), fadingIn.getSample (0, 1000)) << "fully dry after 20 ms";
    EXPECT_GT (std::abs (fading.getSample (0, 940) - fadingIn.getSample (0, 940)), 0.0f) << "still fading at 19.6 ms";
    EXPECT_NE (fading.getSample (0, 100), fadingIn.getSample (0, 100));

    // A whole block spent fully bypassed puts the engine to sleep, and the buffer must then pass
    // untouched.
    auto asleep = noise (2, 1000, 4);
    const auto asleepIn = asleep;
    p.processBlock (asleep, midi);
    EXPECT_TRUE (p.engineAsleep);
    EXPECT_TRUE (identical (asleep, asleepIn, 2)) << "bit for bit while bypassed";

    // Released: the combs restart from silence instead of replaying the old ring.
    const float ringing = peak (warm, 0, 8000, 9600);
    ASSERT_GT (ringing, 1e-3f);
    set ("bypass", 0.0f);
    juce::AudioBuffer<float> silence (2, 1024);
    silence.clear();
    p.processBlock (silence, midi);
    EXPECT_FALSE (p.engineAsleep);
    EXPECT_EQ (p.bypassMix, 0.0f);
    // With silent input, both channels must stay below a thousandth of the old ring. This shows
    // the comb state was cleared on waking rather than resumed.
    EXPECT_LT (peak (silence, 0, 0, 1024), ringing * 1e-3f);
    EXPECT_LT (peak (silence, 1, 0, 1024), ringing * 1e-3f);
}

// A host's own bypass (processBlockBypassed) fades to dry like the panel's, leaves the
// panel's setting alone, and fades back in when the host lets go.
TEST_F (AudioCallback, HostBypassFadesToDryWithoutTouchingThePanelsBypass)
{
    juce::MidiBuffer midi;
    auto warm = noise (2, 4800);
    p.processBlock (warm, midi);

    auto fading = noise (2, 1024, 5);
    // The first host-bypassed block runs the same fade as the panel and ends fully dry.
    p.processBlockBypassed (fading, midi);
    EXPECT_EQ (p.bypassMix, 1.0f);
    // The host's bypass is tracked apart from the "bypass" parameter, which stays at 0.
    EXPECT_EQ (p.apvts.getRawParameterValue ("bypass")->load(), 0.0f) << "the panel's key stays as it was";

    auto dry = noise (2, 512, 6);
    const auto dryIn = dry;
    p.processBlockBypassed (dry, midi);
    EXPECT_TRUE (identical (dry, dryIn, 2)) << "bit for bit while the host bypasses";

    auto back = noise (2, 1024, 7);
    const auto backIn = back;
    // An ordinary processBlock call counts as the host releasing bypass; after 1024 samples the
    // mix is wet again and sample 1000 differs from the input.
    p.processBlock (back, midi);
    EXPECT_EQ (p.bypassMix, 0.0f) << "the host let go: wet again after the fade";
    EXPECT_NE (back.getSample (0, 1000), backIn.getSample (0, 1000));
}

TEST_F (AudioCallback, StartingInBypassPassesDryAtOnce)
{
    // Setting bypass before prepare() means preparation starts bypassMix at 1 with no fade, so the
    // first 300 samples are already dry and the engine sleeps at once.
    set ("bypass", 1.0f);
    prepare();
    EXPECT_FLOAT_EQ (p.bypassMix, 1.0f);
    auto buffer = noise (2, 300);
    const auto in = buffer;
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_TRUE (identical (buffer, in, 2));
    EXPECT_TRUE (p.engineAsleep);
}

TEST_F (AudioCallback, ResetClearsRingsAndModulationButKeepsHeldNotes)
{
    juce::MidiBuffer midi;
    // The note-on at sample 0 has no matching note-off, so the note is still held after the block.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    auto warm = noise (2, 4800);
    p.processBlock (warm, midi);
    // The LFO phase must have advanced, otherwise the later check that reset zeroes it would prove
    // nothing.
    ASSERT_GT (p.lfoTables[0].phase, 0.0);

    p.reset();
    EXPECT_EQ (p.lfoTables[0].phase, 0.0);
    EXPECT_EQ (p.envStates[0].stage, 0);
    EXPECT_EQ (p.envStates[0].level, 0.0f);
    // Reset zeroes the LFO phase and the envelope stage and level, but heldCount stays 1, so the
    // held note survives.
    EXPECT_EQ (p.heldCount, 1);

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer none;
    p.processBlock (silence, none);
    // Silent input with no MIDI must give exact zeros, with no residue from the 4800-sample
    // warm-up.
    EXPECT_EQ (peak (silence, 0, 0, 512), 0.0f) << "no ring survives a reset";
}

TEST_F (AudioCallback, OutputLevelFollowsModulationOnlyFromCombsThatAreOn)
{
    // Unipolar LFO of comb 1 at depth 0.5: drive the LFO to a constant 1 through its table.
    p.publishLfoTable (0, kv::LfoShape { { { 0.0f, 1.0f, 0.0f } } });
    set ("mod_output", 0.5f);
    set ("mix", 1.0f);
    auto* output = p.apvts.getParameter ("output");

    // Switches comb 1 on or off, runs 64 silent samples and returns the engine's output gain after
    // that block.
    const auto level = [&] (bool combOn)
    {
        set ("on", combOn ? 1.0f : 0.0f);
        KelvaneProcessor reference;
        juce::ignoreUnused (reference);
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
        return p.engine.outputGain;
    };
    juce::ignoreUnused (output);

    // +0.5 normalised from 0 dB (0.667) clamps at +12 dB; with comb 1 off the level stays at 0 dB.
    p.reset();
    // 200 blocks of 64 samples (12800 samples) give the gain time to reach its clamped target
    // before it is checked.
    for (int i = 0; i < 200; ++i)
        level (true);
    EXPECT_NEAR (p.engine.outputGain, juce::Decibels::decibelsToGain (12.0f), 0.01f);
    // Twice as many blocks give the gain time to fall back to unity with the comb off.
    for (int i = 0; i < 400; ++i)
        level (false);
    EXPECT_NEAR (p.engine.outputGain, 1.0f, 0.01f);
}

TEST_F (AudioCallback, AllocatesNothing)
{
    // Turns on the extra combs, dispersion, frequency modulation, envelope mix and keytracking, so
    // those paths also run inside the counted calls.
    set ("on_2", 1.0f);
    set ("on_3", 1.0f);
    set ("dispAmount", 1.0f);
    set ("mod_freq", 0.5f);
    set ("env_mix", 0.5f);
    set ("keytrack", 1.0f);
    auto buffer = noise (2, 4096);
    juce::MidiBuffer midi;
    // 100 note-ons, one every 40 samples on notes 40 to 69, alternating velocity 100 with velocity
    // 0, which MIDI treats as a note-off.
    for (int i = 0; i < 100; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + i % 30, (juce::uint8) (i % 2 ? 0 : 100)), i * 40);
    const juce::uint8 bend[] = { 0xe0, 0, 80 };
    // A three-byte pitch-bend message at sample 2000 and a system-exclusive message at sample 3000
    // check that non-note events are also handled without allocating.
    midi.addEvent (bend, 3, 2000);
    const juce::uint8 sysex[] = { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xf7 };
    midi.addEvent (sysex, (int) sizeof (sysex), 3000);

    p.processBlock (buffer, midi); // first call settles anything lazy
    size_t allocations = 0;
    // Counts heap allocations made during one processBlock call and adds them to the running
    // total.
    const auto counted = [&]
    {
        kvtest::AllocationScope scope;
        p.processBlock (buffer, midi);
        allocations += scope.allocations();
    };
    // The counted calls cover wet processing, the fade to dry, a sleeping block and the wake-up.
    counted();
    set ("bypass", 1.0f); // fade to dry, then asleep
    counted();
    counted();
    set ("bypass", 0.0f); // wake
    counted();
    EXPECT_EQ (allocations, 0u);
}

// Random automation, MIDI and block lengths at every supported rate, mono and stereo: the
// output stays finite and bounded whatever the host does.
TEST (AudioCallbackSoak, RandomAutomationMidiAndBlockLengthsStayFinite)
{
    // A fixed seed makes a failing block reproducible from the trace and the block number.
    juce::Random r (2024);
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + ", channels " + std::to_string (channels));
            KelvaneProcessor p;
            // Input and output buses use the same mono or stereo set; the processor must accept
            // both layouts.
            const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            ASSERT_TRUE (p.setBusesLayout (layout));
            // Prepared for 4096 samples, yet 5000-sample blocks are also drawn, so blocks larger
            // than announced are exercised.
            p.setRateAndBufferSizeDetails (rate, 4096);
            p.prepareToPlay (rate, 4096);

            const auto& params = p.getParameters();
            for (int block = 0; block < 60; ++block)
            {
                for (int changes = 0; changes < 6; ++changes)
                    params[r.nextInt (params.size())]->setValueNotifyingHost (r.nextFloat());
                params[4]->setValueNotifyingHost (0.0f); // keep bypass off so the engine runs

                const int lengths[] = { 0, 1, 63, 64, 65, 512, 4096, 5000 };
                const int n = lengths[r.nextInt ((int) std::size (lengths))];
                auto buffer = noise (channels, n, block);
                // One block in four is raised 100 times, to about ±25, to test stability under
                // overload.
                if (r.nextInt (4) == 0)
                    buffer.applyGain (100.0f); // far too loud
                juce::MidiBuffer midi;
                // Up to four note-ons at random positions inside the block; skipped for empty
                // blocks, where r.nextInt (n) would have no valid range.
                for (int e = 0; e < 4 && n > 0; ++e)
                    midi.addEvent (juce::MidiMessage::noteOn (1, r.nextInt (128), (juce::uint8) r.nextInt (128)),
                                   r.nextInt (n));
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))
                                     && std::abs (buffer.getSample (ch, i)) < 1.0e4f)
                            << "block " << block << " sample " << i << " = " << buffer.getSample (ch, i);
            }
        }
}

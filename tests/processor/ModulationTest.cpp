#include "ProcessorFixture.h"

#include <cmath>
#include <limits>

using Modulation = ProcessorFixture;

TEST_F (Modulation, NoteStackLatestWinsAndReleaseFallsBack)
{
    EXPECT_EQ (p.currentNote.load(), -1);
    for (int note : { 60, 64, 67 })
        run (64, noteOn (note));
    EXPECT_EQ (p.currentNote.load(), 67);

    run (64, noteOff (67));
    EXPECT_EQ (p.currentNote.load(), 64);
    EXPECT_FLOAT_EQ (p.keytrackSemitones.load(), 19.0f);

    run (64, noteOff (64));
    run (64, noteOn (60, 0, 0)); // velocity 0 is a note-off
    EXPECT_EQ (p.heldCount, 0);
    EXPECT_EQ (p.currentNote.load(), 60) << "keytrack stays on the last note played";
    EXPECT_FLOAT_EQ (p.keytrackSemitones.load(), 15.0f);

    run (64, noteOff (50)); // nothing held: nothing changes
    EXPECT_EQ (p.currentNote.load(), 60);
}

TEST_F (Modulation, SeventeenthNoteDropsTheOldestAndRepeatsMoveToTheTop)
{
    juce::MidiBuffer m;
    for (int i = 0; i < 17; ++i)
        m.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90), i);
    m.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 90), 20); // already held: moves to the end
    run (64, m);
    ASSERT_EQ (p.heldCount, 16);
    EXPECT_EQ (p.heldNotes[0], 41) << "40 was dropped";
    EXPECT_EQ (p.heldNotes[15], 45);
    EXPECT_EQ (p.noteOnCounter, 18);

    juce::MidiBuffer offs;
    offs.addEvent (juce::MidiMessage::noteOff (1, 45), 0);
    run (64, offs);
    EXPECT_EQ (p.currentNote.load(), 56);
}

TEST_F (Modulation, PitchBendAndAllNotesOff)
{
    struct Case
    {
        int lsb, msb;
        float semitones;
    };
    const Case cases[] = { { 127, 127, 8191.0f / 8192.0f * 2.0f }, { 0, 64, 0.0f }, { 0, 0, -2.0f }, { 0, 96, 1.0f } };
    for (auto c : cases)
    {
        juce::MidiBuffer m;
        const juce::uint8 bytes[] = { 0xe3, (juce::uint8) c.lsb, (juce::uint8) c.msb };
        m.addEvent (bytes, 3, 0);
        run (64, m);
        EXPECT_FLOAT_EQ (p.bendSemitones, c.semitones);
        EXPECT_FLOAT_EQ (p.keytrackSemitones.load(), c.semitones) << "no note yet: bend only";
    }

    run (64, noteOn (57));
    EXPECT_FLOAT_EQ (p.keytrackSemitones.load(), 12.0f + 1.0f);
    for (int controller : { 123, 120 })
    {
        run (64, noteOn (57));
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::controllerEvent (5, controller, 0), 0);
        run (64, m);
        EXPECT_EQ (p.heldCount, 0) << controller;
        EXPECT_EQ (p.currentNote.load(), 57);
        run (64);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (p.envStage[k].load(), 4) << "released after controller " << controller;
    }
}

TEST_F (Modulation, MidiTakesEffectInTheSubBlockThatHoldsIt)
{
    set ("envAttack", 5.0f);
    run (150, noteOn (60, 100)); // sub-blocks 0..63, 64..127, 128..149
    // Attack ran in the second and third sub-blocks only: (64 + 22) samples of a 5 ms rise.
    EXPECT_NEAR (p.envLevel[0].load(), (64 + 22) / 48.0f / 5.0f, 1e-5f);
}

// Events that no sub-block reaches are applied at the block's end, never dropped: a lost
// note-off would hold its note (and its envelope) for ever.
TEST_F (Modulation, MidiAtOrAfterTheBlocksEndIsAppliedAtItsEnd)
{
    struct Case
    {
        const char* what;
        int samples, channels, stamp;
    };
    const Case cases[] = {
        { "stamped at the block's end", 64, 2, 64 },
        { "stamped far beyond it", 100, 2, 1 << 20 },
        { "in a block of no samples", 0, 2, 0 },
        { "in a block of no channels", 64, 0, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set ("envAttack", 5.0f);
        run (64, noteOn (60));
        ASSERT_EQ (p.envStage[0].load(), 1);

        run (c.samples, noteOn (70, c.stamp), c.channels);
        EXPECT_EQ (p.currentNote.load(), 70);
        const float level = p.envLevel[0].load();
        run (64); // the envelope restarts its attack at the next block, from where it was
        EXPECT_EQ (p.envStage[0].load(), 1);
        EXPECT_NEAR (p.envLevel[0].load(), level + 64 / 48.0f / 5.0f, 1e-5f);

        juce::MidiBuffer offs;
        offs.addEvent (juce::MidiMessage::noteOff (1, 60), c.stamp);
        offs.addEvent (juce::MidiMessage::noteOff (1, 70), c.stamp);
        run (c.samples, offs, c.channels);
        run (64);
        EXPECT_EQ (p.envStage[0].load(), 4) << "released: no note hangs";
        p.reset();
    }

    // Even before the host prepares the processor, note-offs are not lost.
    KelvaneProcessor fresh;
    juce::AudioBuffer<float> buffer (2, 32);
    auto on = noteOn (64);
    fresh.processBlock (buffer, on);
    EXPECT_EQ (fresh.currentNote.load(), 64);
    EXPECT_EQ (fresh.heldCount, 1);
    auto off = noteOff (64);
    fresh.processBlock (buffer, off);
    EXPECT_EQ (fresh.heldCount, 0);
}

TEST_F (Modulation, EnvelopeRunsAttackDecaySustainRelease)
{
    set ("envAttack", 10.0f);
    set ("envDecay", 100.0f);
    set ("envSustain", 0.5f);
    set ("envRelease", 50.0f);
    run (64, noteOn (60));
    const float perBlock = 64.0f / 48.0f / 10.0f; // 1.333/10
    EXPECT_NEAR (p.envLevel[0].load(), perBlock, 1e-5f);
    for (int i = 2; i <= 7; ++i)
        run (64);
    EXPECT_NEAR (p.envLevel[0].load(), 7 * perBlock, 1e-4f);
    EXPECT_EQ (p.envStage[0].load(), 1);
    run (64); // eighth sub-block: clamped at 1, decay begins
    EXPECT_FLOAT_EQ (p.envLevel[0].load(), 1.0f);
    EXPECT_EQ (p.envStage[0].load(), 2);

    run (48000); // a second later: sustaining
    EXPECT_EQ (p.envStage[0].load(), 3);
    EXPECT_FLOAT_EQ (p.envLevel[0].load(), 0.5f);
    set ("envSustain", 0.3f);
    run (64);
    EXPECT_FLOAT_EQ (p.envLevel[0].load(), 0.3f) << "sustain follows its knob";

    run (64, noteOff (60));
    EXPECT_EQ (p.envStage[0].load(), 4);
    const float released = p.envLevel[0].load();
    EXPECT_NEAR (released, 0.3f * std::exp (-4.6f * (64.0f / 48.0f) / 50.0f), 1e-5f);

    // A note-on while releasing restarts the attack from the current level.
    run (64, noteOn (62));
    EXPECT_NEAR (p.envLevel[0].load(), released + perBlock, 1e-5f);

    run (64, noteOff (62));
    run (48000);
    EXPECT_EQ (p.envStage[0].load(), 0);
    EXPECT_EQ (p.envLevel[0].load(), 0.0f);
}

TEST_F (Modulation, SyncedLfoFollowsTheHostOrRunsFreeAtItsTempo)
{
    TestPlayHead head;
    head.bpm = 120.0;
    head.ppq = 0.0;
    head.playing = true;
    p.setPlayHead (&head);

    // 1/4 straight at 120 bpm: phase 0.5 at position 0.5 (0.25 s in).
    head.ppq = 0.5;
    run (64);
    EXPECT_NEAR (p.lfoPhase[0].load(), 0.5f, 1e-6f);
    EXPECT_NEAR (p.lfoValue[0].load(), p.lfoTables[0].table.latest()[256], 1e-6f);

    // Host stopped: runs free at tempo/60/beats = 2 Hz from where it was.
    head.playing = false;
    head.bpm = 120.0;
    run (64);
    const double before = p.lfoTables[0].phase;
    run (24000);
    EXPECT_NEAR (p.lfoTables[0].phase, std::fmod (before + 2.0 * 0.5, 1.0), 1e-9);

    // A tempo that is not usable counts as absent (120 bpm), never as a broken phase.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0, -90.0 })
    {
        head.bpm = bad;
        head.ppq = std::numeric_limits<double>::infinity();
        head.playing = true;
        run (64);
        EXPECT_TRUE (std::isfinite (p.lfoPhase[0].load()));
        EXPECT_NEAR (p.lfoPhase[0].load(), 0.0f, 1e-6f) << "position counts as 0 at 120 bpm";
    }

    // Free mode in Hz.
    p.setPlayHead (nullptr);
    set ("lfoSync", 0.0f);
    set ("lfoRate", 1.0f);
    p.lfoTables[0].phase = 0.0;
    run (12000);
    EXPECT_NEAR (p.lfoTables[0].phase, 0.25, 1e-6);
}

TEST_F (Modulation, CombParamsWithAppliesDepthsInNormalisedSpace)
{
    // Unmodulated: plain values, keytrack applied and frequency limited.
    auto c = p.combParamsWith (0, -1, -1);
    EXPECT_FLOAT_EQ (c.freq, 110.0f);
    EXPECT_EQ (c.density, 6);
    EXPECT_FALSE (c.envOnFreq || c.envOnKnobs);

    set ("keytrack", 1.0f);
    run (64, noteOn (57)); // 12 semitones above 45
    EXPECT_NEAR (p.combParamsWith (0, -1, -1).freq, 220.0f, 0.01f);
    set ("freq", 10000.0f);
    run (64, noteOn (69));
    EXPECT_FLOAT_EQ (p.combParamsWith (0, -1, -1).freq, 20000.0f) << "two octaves up from 10 kHz, limited";
    set ("keytrack", 0.0f);
    EXPECT_NEAR (p.combParamsWith (0, -1, -1).freq, 10000.0f, 0.5f);
    set ("freq", 110.0f);

    // Depths: unipolar adds, bipolar swings around the knob, sums clamp into the range.
    auto* mix = p.apvts.getParameter ("mix");
    set ("mix", 0.5f);
    set ("mod_mix", 1.0f);
    EXPECT_FLOAT_EQ (p.combParamsWith (0, 0.0f, -1).mix, 0.5f) << "unipolar LFO at 0 leaves the knob";
    EXPECT_FLOAT_EQ (p.combParamsWith (0, 1.0f, -1).mix, 1.0f) << "sum above 1 gives the maximum";
    p.combRefs[0].lfoBipolar[7] = true;
    EXPECT_FLOAT_EQ (p.combParamsWith (0, 0.5f, -1).mix, 0.5f) << "bipolar at 0.5 leaves the knob";
    EXPECT_FLOAT_EQ (p.combParamsWith (0, 0.0f, -1).mix, 0.0f) << "bipolar at 0 with depth 1: bottom";
    EXPECT_FLOAT_EQ (p.combParamsWith (0, -1, 0.9f).mix, 0.5f) << "no LFO: only envelope depths act";
    p.combRefs[0].lfoBipolar[7] = false;
    juce::ignoreUnused (mix);

    // Envelope depths set their smoothing flag even when nothing moves.
    set ("env_feedback", -0.5f);
    c = p.combParamsWith (0, -1, 0.0f);
    EXPECT_TRUE (c.envOnKnobs);
    EXPECT_FALSE (c.envOnFreq);
    EXPECT_FLOAT_EQ (c.feedback, 0.85f);
    EXPECT_FALSE (p.combParamsWith (0, 0.5f, -1).envOnKnobs) << "no envelope: no flag";
    set ("env_freq", 0.1f);
    EXPECT_TRUE (p.combParamsWith (0, -1, 0.0f).envOnFreq);

    // Density is rounded after the range mapping.
    set ("mod_density", 0.5f);
    for (float lfo : { 0.0f, 0.13f, 0.37f, 0.61f, 1.0f })
    {
        const int d = p.combParamsWith (0, lfo, -1).density;
        EXPECT_GE (d, 1);
        EXPECT_LE (d, 16);
    }
    EXPECT_EQ (p.combParamsWith (0, 1.0f, -1).density, 14); // 6 of 1..16 is 1/3, plus 0.5 -> 13.83

    // Output depth never reaches the comb record.
    set ("mod_output", 1.0f);
    EXPECT_FLOAT_EQ (p.combParamsWith (0, 1.0f, -1).freq, p.combParamsWith (0, -1, -1).freq);

    // Comb indices outside 0..2 are clamped.
    EXPECT_FLOAT_EQ (p.combParamsWith (7, -1, -1).freq, p.combParamsWith (2, -1, -1).freq);
}

/*
 * Checks what a freshly built KelvaneProcessor exposes before any audio runs: its fixed identity,
 * the bus layouts it accepts, the initial UI state, the parameter pointers it caches per comb, and
 * the tables it publishes while being constructed. Each test builds its own processor, so no state
 * carries from one test to the next. The layout test builds each candidate with a small helper and
 * compares checkBusesLayoutSupported's answer with the expected flag, streaming a label for any
 * case that fails.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Wraps exactly one input set and one output set into a layout, the single-bus shape every case
// below is probed with.
juce::AudioProcessor::BusesLayout layout (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (Processor, Identity)
{
    KelvaneProcessor p;
    EXPECT_EQ (p.getName(), "Kelvane");
    // The reported tail is a fixed 10 seconds, whatever the parameters are.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 10.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Negative and out-of-range indices are included on purpose: whatever index is set, the
    // current program stays 0 and every program name comes back empty, so the single program can
    // never be changed.
    for (int i : { -3, 0, 1, 99 })
    {
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_TRUE (p.getProgramName (i).isEmpty());
    }
    // The bypass the host sees must be the very "bypass" parameter of the apvts; the next check
    // keeps two null pointers from passing this comparison.
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
    EXPECT_NE (p.getBypassParameter(), nullptr);

    // Starts with two enabled stereo buses.
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    KelvaneProcessor p;
    struct Case
    {
        Set in, out;
        bool accepted;
        const char* what;
    };
    // Only matching mono or matching stereo is accepted; mismatched counts, a disabled input and
    // multichannel sets are refused even when both sides match.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true, "stereo/stereo" },
        { Set::mono(), Set::mono(), true, "mono/mono" },
        { Set::mono(), Set::stereo(), false, "mono in, stereo out" },
        { Set::stereo(), Set::mono(), false, "stereo in, mono out" },
        { Set::disabled(), Set::stereo(), false, "no input, stereo out" },
        { Set::disabled(), Set::disabled(), false, "nothing at all" },
        { Set::create5point1(), Set::create5point1(), false, "5.1/5.1" },
        { Set::quadraphonic(), Set::quadraphonic(), false, "quad/quad" },
    };
    for (auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted) << c.what;

    // A layout with no buses at all is refused too.
    EXPECT_FALSE (p.checkBusesLayoutSupported ({}));

    // The framework applies an accepted mono layout.
    EXPECT_TRUE (p.setBusesLayout (layout (Set::mono(), Set::mono())));
    // One output channel after the call shows the framework really applied the accepted mono
    // layout.
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 1);
    // A refused layout makes setBusesLayout return false.
    EXPECT_FALSE (p.setBusesLayout (layout (Set::mono(), Set::stereo())));
}

// The three mix locks start set and the name starts as INIT, while lock_freq is absent from the
// tree rather than stored as false.
TEST (Processor, NewProcessorHasLockedMixKnobsAndInitName)
{
    KelvaneProcessor p;
    auto ui = p.apvts.state.getChildWithName ("UI");
    ASSERT_TRUE (ui.isValid());
    for (auto* lock : { "lock_mix", "lock_mix_2", "lock_mix_3" })
        EXPECT_TRUE ((bool) ui.getProperty (lock)) << lock;
    EXPECT_EQ (ui.getProperty ("presetName").toString(), "INIT");
    EXPECT_FALSE (ui.hasProperty ("lock_freq"));

    // Every level of every voicing buffer starts at 1.0.
    for (auto& buffer : p.voicingBuffers)
        for (float level : buffer.levels.acquire())
            EXPECT_EQ (level, 1.0f);
}

TEST (Processor, CachesPointAtTheirCombsParameters)
{
    KelvaneProcessor p;
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE ("comb " + std::to_string (k));
        // r is comb k's set of cached pointers, which must be the same objects the apvts hands out
        // for that comb's ids.
        const auto& r = p.combRefs[k];
        EXPECT_EQ (r.freq, p.apvts.getRawParameterValue (ParamIDs::comb ("freq", k)));
        EXPECT_EQ (r.dispPost, p.apvts.getRawParameterValue (ParamIDs::comb ("dispPost", k)));
        EXPECT_EQ (r.envRelease, p.apvts.getRawParameterValue (ParamIDs::comb ("envRelease", k)));
        for (int t = 0; t < KelvaneProcessor::numTargets; ++t)
        {
            const juce::String target = ParamIDs::lfoTargets[t];
            // The "output" target is one global parameter shared by all combs, so its id is used
            // as it stands; every other target uses the comb's own id.
            EXPECT_EQ (r.mods[t].target,
                       p.apvts.getParameter (target == "output" ? target : ParamIDs::comb (target, k)));
            EXPECT_EQ (r.mods[t].depth, p.apvts.getRawParameterValue (ParamIDs::comb ("mod_" + target, k)));
            EXPECT_EQ (r.envDepths[t], p.apvts.getRawParameterValue (ParamIDs::comb ("env_" + target, k)));
        }
        // Every one of the 34 raw values is resolved.
        const KelvaneProcessor::Raw raws[] = { r.freq,      r.feedback,   r.damping,    r.density,    r.spread,
                                               r.stereo,    r.drift,      r.mix,        r.genome,     r.stretch,
                                               r.coupling,  r.drive,      r.disperse,   r.loopHp,     r.bend,
                                               r.shift,     r.crush,      r.duck,       r.tilt,       r.lfoRate,
                                               r.lfoSync,   r.lfoDiv,     r.lfoType,    r.on,         r.keytrack,
                                               r.envAttack, r.envDecay,   r.envSustain, r.envRelease, r.dispAmount,
                                               r.dispFreq,  r.dispSpread, r.dispZap,    r.dispPost };
        // A null entry would mean some id failed to resolve while the cache was being built.
        for (auto* raw : raws)
            EXPECT_NE (raw, nullptr);
    }
    // The global output, tail and bypass values are cached once, outside the per-comb refs.
    EXPECT_EQ (p.outputRaw, p.apvts.getRawParameterValue ("output"));
    EXPECT_EQ (p.tailRaw, p.apvts.getRawParameterValue ("tail"));
    EXPECT_EQ (p.bypassRaw, p.apvts.getRawParameterValue ("bypass"));

    // The raw values follow the parameters.
    p.apvts.getParameter ("freq_3")->setValueNotifyingHost (p.apvts.getParameter ("freq_3")->convertTo0to1 (440.0f));
    // Setting the id with suffix 3 moves combRefs[2], so the cache reads live values; the
    // tolerance covers the trip to 0..1 and back.
    EXPECT_NEAR (p.combRefs[2].freq->load(), 440.0f, 0.01f);
}

TEST (Processor, ConstructionPublishesEveryTableOnce)
{
    KelvaneProcessor p;
    // One generation step per published table: three combs, each published once, give 3.
    EXPECT_EQ (p.lfoTableGeneration.load(), 3);
    for (int k = 0; k < 3; ++k)
    {
        // The writer's latest table and the copy the audio thread acquires both already hold the
        // value at index 256, so nothing is left pending after construction.
        EXPECT_FLOAT_EQ (p.lfoTables[k].table.latest()[256], 1.0f);
        EXPECT_FLOAT_EQ (p.lfoTables[k].table.acquire()[256], 1.0f) << "what the audio thread reads";
        // Equal acquire and latest show the voicing buffers have no pending update either.
        EXPECT_EQ (p.voicingBuffers[k].levels.acquire(), p.voicingBuffers[k].levels.latest());
    }
}

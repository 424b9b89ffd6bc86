/*
 * Pins the processor's host-visible parameter layout against a hand-written table, checking all
 * 162 parameters in order for ID, name, version hint, range, default and type. Rows are written
 * once per comb. expectedParameters expands them into the globals, then the disperser block of
 * each comb, then the 47 parameters of each comb, adding the C1 to C3 name prefix and the _2 and
 * _3 ID suffix. Further tests check ID uniqueness and positions, where skewed ranges put chosen
 * values, and the ParamIDs helper tables.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Selects which JUCE parameter class a row is checked against with dynamic_cast.
enum class Kind
{
    Float,
    Int,
    Choice
};

// One row per base parameter as the host must see it. Versions are {comb 1, combs 2 and 3}.
struct Row
{
    // id is the comb-1 ID and name has no C1 to C3 prefix. Both are raw pointers, so generated
    // rows keep their strings in combRows' static storage.
    const char* id;
    const char* name;
    Kind kind;
    // start and end are the plain range. defaultValue is in plain units and is compared after
    // converting the parameter's normalised default.
    float start, end, defaultValue;
    // version1 applies to globals and comb 1, versionLater to combs 2 and 3; for example,
    // dispAmount is hinted 1 on comb 1 but 7 on its copies.
    int version1, versionLater;
    // Empty for Float and Int rows. For Choice rows it must equal the parameter's choice list in
    // order.
    std::vector<juce::String> choices = {};
};

// These must be parameters 0 to 5 in this order. For Choice rows, start and end are 0 and the last
// choice index.
const std::vector<Row> globalRows {
    { "output", "Output", Kind::Float, -24, 12, 0, 1, 1 },
    { "wildness", "Wildness", Kind::Choice, 0, 2, 1, 1, 1, { "SAFE", "ARMED", "NUKE" } },
    { "clip", "Clip", Kind::Choice, 0, 3, 0, 1, 1, { "OFF", "SOFT", "MID", "HARD" } },
    { "autogain", "Auto Gain", Kind::Choice, 0, 1, 0, 3, 3, { "OFF", "ON" } },
    { "bypass", "Bypass", Kind::Choice, 0, 1, 0, 3, 3, { "OFF", "ON" } },
    { "tail", "Tail", Kind::Choice, 0, 2, 0, 6, 6, { "OFF", "LONG", "SHORT" } },
};

// Repeated for each comb as one block of five, which fills parameters 6 to 20.
const std::vector<Row> disperserRows {
    { "dispAmount", "Disperser Amount", Kind::Float, 0, 1, 0, 1, 7 },
    { "dispFreq", "Disperser Freq", Kind::Float, 70, 18500, 1500, 1, 7 },
    { "dispSpread", "Disperser Spread", Kind::Float, 0, 1, 0.4f, 1, 7 },
    { "dispZap", "Disperser Zap", Kind::Float, 0, 1, 0, 1, 7 },
    { "dispPost", "Disperser Position", Kind::Choice, 0, 1, 0, 1, 7, { "PRE", "POST" } },
};

// Returns one comb's 47 rows in host order: 15 base rows, 9 LFO depths, 4 envelope stages, 9
// envelope depths and 10 mutations. A comb block therefore spans 47 indices, starting at 21.
std::vector<Row> combRows()
{
    std::vector<Row> rows {
        { "on", "On", Kind::Choice, 0, 1, 1, 2, 2, { "OFF", "ON" } }, // default differs per comb, checked below
        { "keytrack", "Keytrack", Kind::Choice, 0, 1, 0, 4, 4, { "OFF", "ON" } },
        { "freq", "Freq", Kind::Float, 20, 10000, 110, 1, 2 },
        { "feedback", "Feedback", Kind::Float, -0.99f, 0.99f, 0.85f, 1, 2 },
        { "damping", "Damping", Kind::Float, 0, 1, 0.3f, 1, 2 },
        { "density", "Density", Kind::Int, 1, 16, 6, 1, 2 },
        { "spread", "Spread", Kind::Float, 0, 1, 0.5f, 1, 2 },
        { "stereo", "Stereo", Kind::Float, 0, 1, 0.5f, 1, 2 },
        { "drift", "Drift", Kind::Float, 0, 1, 0.1f, 1, 2 },
        { "mix", "Mix", Kind::Float, 0, 1, 0.5f, 1, 2 },
        { "genome", "Genome", Kind::Int, 1, 99999, 1, 1, 2 },
        { "lfoRate", "LFO Rate", Kind::Float, 0.02f, 20, 1, 1, 2 },
        { "lfoSync", "LFO Sync", Kind::Choice, 0, 1, 1, 1, 2, { "FREE", "SYNC" } },
        { "lfoDiv",
          "LFO Note",
          Kind::Choice,
          0,
          7,
          3,
          1,
          2,
          { "1/32", "1/16", "1/8", "1/4", "1/2", "1 BAR", "2 BARS", "4 BARS" } },
        { "lfoType", "LFO Type", Kind::Choice, 0, 2, 0, 1, 2, { "STRAIGHT", "DOTTED", "TRIPLET" } },
    };
    // The nine modulation targets in the same order as ParamIDs::lfoTargets. Each target yields a
    // mod_ row and an env_ row, named like LFO > FREQ.
    static const char* targets[] = { "freq",   "feedback", "damping", "density", "spread",
                                     "stereo", "drift",    "mix",     "output" };
    static std::vector<std::string> storage; // keeps the c-strings of the generated rows alive
    // reserve stops the held strings from moving, so earlier c_str pointers stay valid while the
    // vector holds at most 64 entries; one call adds 36.
    storage.reserve (64);
    // Stores a copy and returns the pointer that the Row keeps.
    const auto keep = [] (std::string s)
    {
        storage.push_back (std::move (s));
        return storage.back().c_str();
    };

    for (auto* t : targets)
        rows.push_back ({ keep (std::string ("mod_") + t),
                          keep ("LFO > " + juce::String (t).toUpperCase().toStdString()), Kind::Float, -1, 1, 0, 1,
                          2 });
    // Envelope stages and env_ depths carry version 5 on every comb.
    rows.push_back ({ "envAttack", "ENV Attack", Kind::Float, 0.5f, 5000, 5, 5, 5 });
    rows.push_back ({ "envDecay", "ENV Decay", Kind::Float, 1, 5000, 300, 5, 5 });
    rows.push_back ({ "envSustain", "ENV Sustain", Kind::Float, 0, 1, 0.5f, 5, 5 });
    rows.push_back ({ "envRelease", "ENV Release", Kind::Float, 1, 10000, 400, 5, 5 });
    for (auto* t : targets)
        rows.push_back ({ keep (std::string ("env_") + t),
                          keep ("ENV > " + juce::String (t).toUpperCase().toStdString()), Kind::Float, -1, 1, 0, 5,
                          5 });
    // Mutations are listed by display names that differ from their IDs; for example, stretch is
    // Mutation Echo.
    const std::vector<Row> mutations {
        { "stretch", "Mutation Echo", Kind::Float, 1, 32, 1, 1, 2 },
        { "coupling", "Mutation Diffuse", Kind::Float, 0, 0.7f, 0, 1, 2 },
        { "drive", "Mutation Grit", Kind::Float, 0, 1, 0, 1, 2 },
        { "disperse", "Mutation Disperse", Kind::Float, -0.9f, 0.9f, 0, 1, 2 },
        { "loopHp", "Mutation Thin", Kind::Float, 0, 1, 0, 1, 2 },
        { "bend", "Mutation Bend", Kind::Float, -1, 1, 0, 1, 2 },
        { "shift", "Mutation Spiral", Kind::Float, -1, 1, 0, 1, 2 },
        { "crush", "Mutation Rust", Kind::Float, 0, 1, 0, 1, 2 },
        { "duck", "Mutation Bloom", Kind::Float, 0, 1, 0, 1, 2 },
        { "tilt", "Mutation Tilt", Kind::Float, -1, 1, 0, 1, 2 },
    };
    rows.insert (rows.end(), mutations.begin(), mutations.end());
    return rows;
}

// One expected host parameter: its full ID and display name, the row it was built from, and its
// comb index.
struct Expected
{
    juce::String id, name;
    const Row* row;
    int comb; // -1 for globals
};

std::vector<Expected> expectedParameters()
{
    // Static, so the Row pointers stored in Expected stay valid after this function returns; the
    // global tables already live at namespace scope.
    static const auto comb = combRows();
    std::vector<Expected> all;
    for (auto& r : globalRows)
        all.push_back ({ r.id, r.name, &r, -1 });
    // The disperser blocks of all three combs come before any comb block, which puts comb 0's on
    // at index 21.
    for (int k = 0; k < 3; ++k)
        for (auto& r : disperserRows)
            all.push_back ({ ParamIDs::comb (r.id, k), "C" + juce::String (k + 1) + " " + r.name, &r, k });
    for (int k = 0; k < 3; ++k)
        for (auto& r : comb)
            all.push_back ({ ParamIDs::comb (r.id, k), "C" + juce::String (k + 1) + " " + r.name, &r, k });
    return all;
}

// processor is declared before params, so the reference binds to the list of an already
// constructed processor.
class ParameterLayout : public ::testing::Test
{
protected:
    KelvaneProcessor processor;
    const juce::Array<juce::AudioProcessorParameter*>& params = processor.getParameters();

    // apvts.getParameter returns nullptr for an unknown ID, so callers assert before use.
    juce::RangedAudioParameter* param (const juce::String& id) { return processor.apvts.getParameter (id); }
};
} // namespace

TEST_F (ParameterLayout, EveryParameterMatchesItsRow)
{
    const auto expected = expectedParameters();
    // 6 globals + 3 × 5 disperser + 3 × 47 comb parameters = 162.
    ASSERT_EQ (expected.size(), 162u);
    ASSERT_EQ (params.size(), 162);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expected[(size_t) i];
        const Row& row = *e.row;
        SCOPED_TRACE ("index " + std::to_string (i) + " " + e.id.toStdString());

        // Every parameter here must be ranged; a failed cast ends the test.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        // Asks for up to 100 characters, more than any name here, so the full name is compared.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        // Globals carry comb -1 and comb 0 uses version1 as well, so only combs 1 and 2 use
        // versionLater.
        EXPECT_EQ (p->getVersionHint(), e.comb <= 0 ? row.version1 : row.versionLater);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);

        float defaultValue = row.defaultValue;
        // on defaults to ON only for comb 0; the other two combs start off.
        if (juce::String (row.id) == "on")
            defaultValue = e.comb == 0 ? 1.0f : 0.0f;
        // The default is compared in plain units, with a tolerance of a thousandth of the span;
        // for freq's 20 to 10000 that is 9.98.
        EXPECT_NEAR (range.convertFrom0to1 (p->getDefaultValue()), defaultValue, 1e-3f * (row.end - row.start));
        // The current value must still equal the default, so a freshly built processor has changed
        // nothing.
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), defaultValue, 1e-3f * (row.end - row.start));

        switch (row.kind)
        {
            case Kind::Float:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                // An interval of 0 means a continuous range with no snapping.
                EXPECT_EQ (range.interval, 0.0f);
                break;
            case Kind::Int:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p), nullptr);
                break;
            case Kind::Choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                // Choice lists must match row.choices in content and in order.
                EXPECT_EQ (c->choices, juce::StringArray (row.choices.data(), (int) row.choices.size()));
                break;
            }
        }
    }
}

TEST_F (ParameterLayout, IdsAreUniqueAndSuffixedOnlyPerComb)
{
    std::set<juce::String> ids;
    for (int i = 0; i < params.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID();
        // insert reports false for an ID already seen.
        EXPECT_TRUE (ids.insert (id).second) << id;
        const bool suffixed = id.endsWith ("_2") || id.endsWith ("_3");
        // Derives the comb from the index. Indices 6 to 20 are disperser blocks of 5, and from 21
        // on come comb blocks of 47. For example, index 68 gives (68 - 21) / 47 = 1, so on_2 must
        // be suffixed, while index 20 gives 14 / 5 = 2.
        const int comb = i < 6 ? 0 : (i < 21 ? (i - 6) / 5 : (i - 21) / 47);
        // Globals never carry a suffix, and a comb parameter carries one only on combs 1 and 2.
        EXPECT_EQ (suffixed, i >= 6 && comb > 0) << id;
    }

    // Block boundaries: the first and last globals, both ends of the disperser span, and the first
    // and last entries of comb blocks 0, 1 and 2.
    const std::pair<int, const char*> landmarks[] = { { 0, "output" },      { 5, "tail" },    { 6, "dispAmount" },
                                                      { 20, "dispPost_3" }, { 21, "on" },     { 67, "tilt" },
                                                      { 68, "on_2" },       { 161, "tilt_3" } };
    for (auto [index, id] : landmarks)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[index])->getParameterID(), id);

    // Comb parameters sit at 21 + 47k + offset.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[21 + 47 * k + 2])->getParameterID(),
                   ParamIDs::comb ("freq", k));
}

TEST_F (ParameterLayout, SkewedRangesPutTheirCentresWhereTheKnobsExpectThem)
{
    struct Case
    {
        const char* id;
        float plain;
        float normalised;
        float tolerance;
    };
    // Expected normalised positions of plain values. output is linear: (0 + 24) / 36 = 0.6667.
    // dispFreq follows a log mapping: ln(1500/70) / ln(18500/70) ≈ 0.5495, and its 0.5 point of
    // 1138 is about the geometric mean of 70 and 18500. freq is skewed so that 500 sits at 0.5,
    // which places 110 at about 0.3411.
    const Case cases[] = {
        { "output", 0.0f, 0.6667f, 1e-4f },    { "freq", 110.0f, 0.3411f, 1e-4f },
        { "feedback", 0.85f, 0.9293f, 1e-4f }, { "dispFreq", 1500.0f, 0.5495f, 1e-4f },
        { "lfoRate", 1.0f, 0.4048f, 1e-4f },   { "envAttack", 5.0f, 0.1732f, 1e-4f },
        { "stretch", 1.0f, 0.0f, 1e-6f },      { "freq", 500.0f, 0.5f, 1e-4f },
        { "dispFreq", 1138.0f, 0.5f, 1e-3f },  { "dispFreq", 70.0f, 0.0f, 1e-6f },
        { "dispFreq", 18500.0f, 1.0f, 1e-6f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.plain));
        auto* p = param (c.id);
        ASSERT_NE (p, nullptr);
        // Tolerances differ: range ends must be exact to 1e-6, while the rounded 1138 only needs
        // to be within 1e-3.
        EXPECT_NEAR (p->convertTo0to1 (c.plain), c.normalised, c.tolerance);
    }
    // The reverse mapping must return the centres and ends within a small absolute error.
    EXPECT_NEAR (param ("freq")->convertFrom0to1 (0.5f), 500.0f, 0.05f);
    EXPECT_NEAR (param ("dispFreq")->convertFrom0to1 (0.5f), 1138.0f, 0.5f);
    EXPECT_NEAR (param ("dispFreq")->convertFrom0to1 (0.0f), 70.0f, 1e-3f);
    EXPECT_NEAR (param ("dispFreq")->convertFrom0to1 (1.0f), 18500.0f, 0.05f);
    // Out-of-range normalised values are clamped by the framework around the log mapping.
    EXPECT_NEAR (param ("dispFreq")->convertFrom0to1 (2.0f), 18500.0f, 0.05f);
}

TEST (ParamIDsTest, PerCombIdsAndDisplayNames)
{
    // Comb 0 keeps the bare ID, and combs 1 and 2 append _2 and _3, even to IDs that already
    // contain underscores.
    EXPECT_EQ (ParamIDs::comb ("freq", 0), "freq");
    EXPECT_EQ (ParamIDs::comb ("freq", 1), "freq_2");
    EXPECT_EQ (ParamIDs::comb ("freq", 2), "freq_3");
    EXPECT_EQ (ParamIDs::comb ("env_mix", 2), "env_mix_3");
    EXPECT_EQ (ParamIDs::comb ("lock_mix", 1), "lock_mix_2");

    KelvaneProcessor processor;
    // Unlike IDs, display names add the prefix even for comb 0, so genome shows C1 Genome while
    // its ID has no suffix.
    const std::pair<const char*, const char*> names[] = { { "mod_output_2", "C2 LFO > OUTPUT" },
                                                          { "env_drift_3", "C3 ENV > DRIFT" },
                                                          { "dispZap_2", "C2 Disperser Zap" },
                                                          { "genome", "C1 Genome" },
                                                          { "env_feedback_2", "C2 ENV > FEEDBACK" } };
    for (auto [id, name] : names)
        EXPECT_EQ (processor.apvts.getParameter (id)->getName (100), name) << id;
}

TEST (ParamIDsTest, IdTablesHoldTheirEntriesInOrder)
{
    // Joins any iterable table of C strings with commas, so the whole order is compared in one
    // check.
    const auto joined = [] (auto& table)
    {
        juce::StringArray a;
        for (auto* s : table)
            a.add (s);
        return a.joinIntoString (",");
    };
    EXPECT_EQ (joined (ParamIDs::lfoTargets), "freq,feedback,damping,density,spread,stereo,drift,mix,output");
    EXPECT_EQ (joined (ParamIDs::dispParams), "dispAmount,dispFreq,dispSpread,dispZap,dispPost");
    EXPECT_EQ (joined (ParamIDs::mutations), "stretch,coupling,drive,disperse,loopHp,bend,shift,crush,duck,tilt");
    // knobs is lfoTargets without output.
    EXPECT_EQ (joined (ParamIDs::knobs), "freq,feedback,damping,density,spread,stereo,drift,mix");
}

TEST (ParamIDsTest, LfoDivisionNamesAreStable)
{
    const auto& names = kv::lfoDivisionNames();
    // Each call must return the same object, so the list is built once and references to it stay
    // valid.
    EXPECT_EQ (&names, &kv::lfoDivisionNames());
    EXPECT_EQ (names.joinIntoString (","), "1/32,1/16,1/8,1/4,1/2,1 BAR,2 BARS,4 BARS");
    // 1/4 is index 3, which is the lfoDiv default in combRows.
    EXPECT_EQ (names.indexOf ("1/4"), 3);
}

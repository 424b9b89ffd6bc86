/*
 * Saving and restoring the processor's state block must bring back every parameter, the UI
 * property tree and the tables derived from them, and must refuse damaged blocks. The helpers set
 * and read parameters in plain units, wrap XML text into a binary block with the framework's
 * copyXmlToBinary, and pass blocks to setStateInformation. Each test builds a source processor and
 * edits its tree as XML where needed. It then restores that tree into a fresh processor and
 * compares the values. Every restore must also leave the undo and redo stacks empty, whether or
 * not the block was accepted.
 */
#include "processor/HandoverText.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
void setPlain (KelvaneProcessor& p, const juce::String& id, float v)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

// Reads the plain value from the atomic behind the parameter, so no conversion back from 0..1 is
// needed.
float plain (KelvaneProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// A state block around any XML text, as the framework writes it.
juce::MemoryBlock blockFor (const juce::String& xmlText)
{
    // If the text fails to parse, the block stays empty. The rejection test also passes an empty
    // block as its own case.
    juce::MemoryBlock block;
    auto xml = juce::parseXML (xmlText);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// A saved state edited as XML.
juce::String stateXml (KelvaneProcessor& p)
{
    // Returns the current tree as text, so a test can rename tags or attributes before wrapping
    // the result with blockFor.
    return p.apvts.copyState().createXml()->toString();
}

void restore (KelvaneProcessor& p, const juce::MemoryBlock& block)
{
    // The size is cast because setStateInformation takes an int length.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// An older state: one written before the dispersers became per-comb has no element for
// comb 2's and comb 3's disperser parameters.
juce::String olderState (const std::map<juce::String, float>& values)
{
    KelvaneProcessor source;
    for (auto& [id, v] : values)
        setPlain (source, id, v);
    auto xml = source.apvts.copyState().createXml();
    // k runs over the zero-based comb indices 1 and 2, which are comb 2 and comb 3. Comb 1's
    // disperser elements are left in place and carry the values set above.
    for (int k = 1; k < 3; ++k)
        for (auto* id : ParamIDs::dispParams)
            if (auto* e = xml->getChildByAttribute ("id", ParamIDs::comb (id, k)))
                xml->removeChildElement (e, true);
    return xml->toString();
}
} // namespace

TEST (State, RoundTripGivesBackEveryParameterAndUiPropertyWithTheTablesInEffect)
{
    KelvaneProcessor a;
    // A fixed seed gives the same random values on every run, so a failure can be reproduced.
    juce::Random r (7);
    // Every parameter, bypass included, gets a random normalised value, so the comparison below
    // covers the whole list.
    for (auto* param : a.getParameters())
        param->setValueNotifyingHost (r.nextFloat());
    auto ui = a.uiState();
    ui.setProperty ("presetName", "Dark Drone", nullptr);
    ui.setProperty ("comb", 2, nullptr);
    ui.setProperty ("uiScale", 1.25, nullptr);
    ui.setProperty ("lock_freq_2", true, nullptr);
    ui.setProperty ("modBip_drift_3", true, nullptr);
    ui.setProperty ("lfoShape_2", "0.0000,0.2000,0.0000;1.0000,0.8000,0.0000", nullptr);
    std::array<float, 48> levels;
    levels.fill (0.25f);
    a.setVoicing (0, levels);

    KelvaneProcessor b;
    b.writeParameter ("freq", 999.0f); // an undo step that the restore must clear
    restore (b, stateOf (a));

    // The base parameter list holds no ids, so each entry is cast to RangedAudioParameter to find
    // its counterpart in b. The values are compared in normalised form.
    for (auto* param : a.getParameters())
    {
        auto* ra = dynamic_cast<juce::RangedAudioParameter*> (param);
        EXPECT_NEAR (b.apvts.getParameter (ra->getParameterID())->getValue(), ra->getValue(), 1e-6f)
            << ra->getParameterID();
    }
    auto uiB = b.apvts.state.getChildWithName ("UI");
    for (int i = 0; i < ui.getNumProperties(); ++i)
    {
        const auto name = ui.getPropertyName (i);
        EXPECT_EQ (uiB.getProperty (name).toString(), ui.getProperty (name).toString()) << name.toString();
    }
    // The count check catches properties that b has and a lacks, which the loop over a's
    // properties cannot see.
    EXPECT_EQ (uiB.getNumProperties(), ui.getNumProperties());

    EXPECT_EQ (b.presetName(), "Dark Drone");
    EXPECT_EQ (b.selectedComb(), 2);
    EXPECT_TRUE (b.isLocked ("freq_2"));
    // combRefs index 2 is comb 3, matching modBip_drift_3. Reading the flag there shows the
    // restore pushed the UI tree into audio-side state as well as into the tree.
    EXPECT_TRUE (b.combRefs[2].lfoBipolar[6].load()) << "polarity in effect";
    EXPECT_FLOAT_EQ (b.lfoTables[1].table.latest()[256], 0.5f) << "LFO shape in effect";
    // Comb 0's voicing was set to 0.25 in every band, so index 5 is just one sample of it.
    EXPECT_FLOAT_EQ (b.combParamsWith (0, -1, -1).voicing[5], 0.25f) << "voicing in effect";
    EXPECT_TRUE (b.undoStack.empty());
    EXPECT_TRUE (b.redoStack.empty());
}

TEST (State, RejectedBlocksChangeNothingButStillClearTheHistory)
{
    KelvaneProcessor source;
    // A valid block; the copies below damage it in different ways.
    const auto good = stateOf (source);

    std::vector<std::pair<const char*, juce::MemoryBlock>> blocks;
    blocks.push_back ({ "empty", {} });
    // Only the first eight bytes: the header and the length field, with no XML after them.
    blocks.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    auto wrongMagic = good;
    // XOR with 0x55 changes the first header byte whatever its value, so the header can no longer
    // match.
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x55;
    blocks.push_back ({ "wrong magic", wrongMagic });
    auto zeroLength = good;
    // Zeroes bytes 4 to 7, the length field, and leaves the XML text in place.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    blocks.push_back ({ "length 0", zeroLength });
    juce::MemoryBlock notXml;
    // A hand-made block with a header and a length, followed by text that does not parse as XML.
    notXml.append ("VC2!", 4);
    const juce::uint32 len = 9;
    notXml.append (&len, 4);
    notXml.append ("<<<not xml", 10);
    blocks.push_back ({ "not XML", notXml });
    // Well-formed XML whose root is not the state tag. It carries a freq value, so applying any
    // part of it would show up in the checks.
    blocks.push_back ({ "wrong root", blockFor ("<Other><PARAM id=\"freq\" value=\"500\"/></Other>") });
    // Half the block: the unchanged length field then claims more bytes than remain.
    blocks.push_back ({ "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) });

    for (auto& [what, block] : blocks)
    {
        // A fresh processor for each case, so one case's restore cannot hide another's.
        KelvaneProcessor p;
        setPlain (p, "feedback", -0.4f);
        p.uiState().setProperty ("presetName", "KEEP", nullptr);
        // This leaves one undo step, confirmed by the assert, so the test can see the history
        // cleared even when the block is refused.
        p.writeParameter ("freq", 321.0f);
        ASSERT_FALSE (p.undoStack.empty());
        restore (p, block);
        EXPECT_NEAR (plain (p, "freq"), 321.0f, 0.01f) << what;
        EXPECT_NEAR (plain (p, "feedback"), -0.4f, 1e-6f) << what;
        EXPECT_EQ (p.presetName(), "KEEP") << what;
        EXPECT_TRUE (p.undoStack.empty()) << what;
    }
}

TEST (State, RootTagInAnyLetterCaseIsAccepted)
{
    KelvaneProcessor source;
    setPlain (source, "freq", 880.0f);
    // Only the letter case of the root tag changes. Both replace patterns include the angle
    // bracket, so attribute text is not touched.
    auto text = stateXml (source).replace ("<Kelvane", "<kELVANE").replace ("</Kelvane>", "</kELVANE>");
    KelvaneProcessor p;
    restore (p, blockFor (text));
    EXPECT_NEAR (plain (p, "freq"), 880.0f, 0.01f);
}

TEST (State, NonFiniteValuesRestoreDefaults)
{
    KelvaneProcessor source;
    setPlain (source, "freq", 880.0f);
    setPlain (source, "mix_2", 0.9f);
    auto xml = source.apvts.copyState().createXml();
    // nan, 1e999 (which overflows float to infinity) and -inf cover the non-finite forms a value
    // can take.
    xml->getChildByAttribute ("id", "freq")->setAttribute ("value", "nan");
    xml->getChildByAttribute ("id", "mix_2")->setAttribute ("value", "1e999");
    xml->getChildByAttribute ("id", "output")->setAttribute ("value", "-inf");
    auto* ui = xml->getChildByName ("UI");
    ui->setAttribute ("uiScale", "inf");
    ui->setAttribute ("genCount", "nan");
    ui->setAttribute ("presetName", "nan"); // a name is text, not a number

    KelvaneProcessor p;
    restore (p, blockFor (xml->toString()));
    // 110, 0.5 and 0 are these parameters' defaults, not the 880 and 0.9 set on the source.
    EXPECT_FLOAT_EQ (plain (p, "freq"), 110.0f);
    EXPECT_FLOAT_EQ (plain (p, "mix_2"), 0.5f);
    EXPECT_FLOAT_EQ (plain (p, "output"), 0.0f);
    // A non-finite value in a numeric UI property does not survive: uiScale is dropped and
    // genCount reads as 0.
    EXPECT_FALSE (p.uiState().hasProperty ("uiScale"));
    EXPECT_EQ (p.generationCount(), 0);
    EXPECT_EQ (p.presetName(), "nan");
    // Checks every parameter, not just the three that were edited.
    for (auto* param : p.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue()));
}

TEST (State, OlderStatesMoveTheirDisperserToTheCombItBelongedTo)
{
    // post and on1..on3 are the older state's disperser PRE/POST switch and the on switch of each
    // comb. target is the zero-based comb expected to hold the disperser after the restore.
    struct Case
    {
        const char* what;
        bool post, on1, on2, on3;
        float amount;
        int target; // -1: stays on comb 1
    };
    // The table reads as follows. In PRE the disperser moves to the first comb that is on, and in
    // POST to the last comb that is on. When that comb is comb 1, when no comb is on, or when the
    // amount is 0, the disperser stays on comb 1. For example, POST with all three combs on goes
    // to index 2.
    const Case cases[] = {
        { "PRE, comb 1 off, comb 2 on", false, false, true, false, 0.5f, 1 },
        { "PRE, comb 1 off, comb 3 on", false, false, false, true, 0.5f, 2 },
        { "PRE, comb 1 on", false, true, true, true, 0.5f, -1 },
        { "PRE, no comb on", false, false, false, false, 0.5f, -1 },
        { "POST, combs 1 and 2 on", true, true, true, false, 0.5f, 1 },
        { "POST, comb 3 on", true, true, true, true, 0.5f, 2 },
        { "POST, only comb 1 on", true, true, false, false, 0.5f, -1 },
        { "amount 0", true, true, true, false, 0.0f, -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const std::map<juce::String, float> values { { "dispAmount", c.amount },
                                                     { "dispFreq", 3000.0f },
                                                     { "dispSpread", 0.8f },
                                                     { "dispZap", 0.3f },
                                                     { "dispPost", c.post ? 1.0f : 0.0f },
                                                     { "on", c.on1 ? 1.0f : 0.0f },
                                                     { "on_2", c.on2 ? 1.0f : 0.0f },
                                                     { "on_3", c.on3 ? 1.0f : 0.0f } };
        KelvaneProcessor p;
        restore (p, blockFor (olderState (values)));
        // holder is the comb whose disperser ids should carry the old values. A target of -1 maps
        // to comb 0, whose ids have no suffix.
        const int holder = c.target < 0 ? 0 : c.target;
        EXPECT_NEAR (plain (p, ParamIDs::comb ("dispAmount", holder)), c.amount, 1e-6f);
        EXPECT_NEAR (plain (p, ParamIDs::comb ("dispFreq", holder)), 3000.0f, 0.5f);
        EXPECT_NEAR (plain (p, ParamIDs::comb ("dispSpread", holder)), 0.8f, 1e-6f);
        EXPECT_NEAR (plain (p, ParamIDs::comb ("dispZap", holder)), 0.3f, 1e-6f);
        EXPECT_EQ (plain (p, ParamIDs::comb ("dispPost", holder)), c.post ? 1.0f : 0.0f);
        // After a move, comb 1's disperser must read back at its defaults instead of keeping the
        // old values.
        if (c.target >= 0)
        {
            EXPECT_EQ (plain (p, "dispAmount"), 0.0f) << "comb 1 back to its defaults";
            EXPECT_NEAR (plain (p, "dispFreq"), 1500.0f, 0.5f);
            EXPECT_NEAR (plain (p, "dispSpread"), 0.4f, 1e-6f);
            EXPECT_EQ (plain (p, "dispPost"), 0.0f);
        }
        // The migration must not leave an undo step behind.
        EXPECT_TRUE (p.undoStack.empty());
    }

    // A current state is never migrated.
    KelvaneProcessor source;
    setPlain (source, "dispAmount", 0.7f);
    setPlain (source, "on", 0.0f);
    // In an older state, comb 1 off with comb 2 on would move a PRE disperser. A block saved by
    // the current processor already has every per-comb id, so nothing moves.
    setPlain (source, "on_2", 1.0f);
    KelvaneProcessor p;
    restore (p, stateOf (source));
    EXPECT_NEAR (plain (p, "dispAmount"), 0.7f, 1e-6f);
    EXPECT_EQ (plain (p, "dispAmount_2"), 0.0f);
}

TEST (State, AStateWithoutUiChildGivesDefaults)
{
    KelvaneProcessor source;
    auto xml = source.apvts.copyState().createXml();
    // With the whole UI child removed, every UI property has to come from its default.
    xml->removeChildElement (xml->getChildByName ("UI"), true);
    KelvaneProcessor p;
    // Gives LFO 0 a non-default shape and publishes its table first. The check below can then tell
    // whether the restore republished the default table or left this one in place.
    p.uiState().setProperty ("lfoShape", "0,1,0;1,1,0", nullptr);
    p.publishLfoTable (0, p.lfoShape (0));
    restore (p, blockFor (xml->toString()));
    EXPECT_EQ (p.presetName(), "INIT");
    EXPECT_FALSE (p.isLocked ("mix"));
    EXPECT_FLOAT_EQ (p.lfoTables[0].table.latest()[0], 0.0f) << "default shape republished";
}

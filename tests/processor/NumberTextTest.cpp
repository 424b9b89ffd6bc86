/*
 * Checks NumberText, which reads the leading number of outside text. leading must give the same
 * double as the framework's getDoubleValue. safe must return text unchanged unless an exponent or
 * integer part would overflow the framework's readers, and then rewrite it to a bounded form such
 * as 1e9999 or -2147483647. The second test also sends such texts through the two places that read
 * outside numbers, a hand-over LFO shape and a saved state, and checks the values each ends up
 * with.
 */
#include "ProcessorFixture.h"
#include "processor/HandoverText.h"
#include "processor/NumberText.h"

#include <limits>

// Numbers from outside read as the framework reads them, without the integer overflows of its
// readers on very long exponents and on -2147483648.
TEST (NumberText, ReadsLeadingNumbersAsTheFrameworkDoes)
{
    const char* const texts[] = { "0",   " 12.5 kHz", "-3e2",  "+4.5E-1x", ".5",     "5.",         "abc",
                                  "",    "1e",        "1e+",   "-0",       "1e308",  "1e309",      "-inf",
                                  "NaN", "  \t7",     "1.2.3", "0x10",     "1e0005", "-2147483647" };
    for (auto* text : texts)
    {
        const double ours = NumberText::leading (text), theirs = juce::String (text).getDoubleValue();
        // NaN never compares equal to itself, so a NaN from the framework only requires ours to be
        // NaN as well.
        if (std::isnan (theirs))
            EXPECT_TRUE (std::isnan (ours)) << text;
        else
            EXPECT_EQ (ours, theirs) << text;
        EXPECT_EQ (NumberText::safe (text), juce::String (text)) << "a text the framework reads safely stays as it is";
    }
}

TEST (NumberText, LimitsWhatWouldOverflowTheFrameworksReaders)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Each case gives the text, the value leading returns and the text safe returns. An overlong
    // exponent keeps its sign, becomes 9999 and gets a lower-case e, and anything after the number
    // is dropped. A number below -2147483647 becomes -2147483647, even though leading still reads
    // its full value.
    const std::tuple<const char*, double, const char*> cases[] = {
        { ".0E8888888888888888888888", inf, ".0e9999" }, // the framework reads "0e400" as infinite too
        { "1e99999999999", inf, "1e9999" },
        { "-2E+0000099999999999 Hz", -inf, "-2e+9999" },
        { "3e-77777777777", 0.0, "3e-9999" },
        { "-2147483648", -2147483648.0, "-2147483647" },
        { "-99999999999.5", -99999999999.5, "-2147483647" },
    };
    for (const auto& [text, value, safe] : cases)
    {
        EXPECT_EQ (NumberText::leading (text), value) << text;
        EXPECT_EQ (NumberText::safe (text), safe) << text;
    }

    // Where outside numbers are read: the texts of the hand-over, and a saved state.
    EXPECT_TRUE (HandoverText::parseLfoShape ("0,0,0;0.5,1e99999999999,0;1,0,0").points.size() == 2)
        << "an infinite point is skipped";
    KelvaneProcessor p;
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (
        *juce::parseXML (
            "<Kelvane><PARAM id=\"freq\" value=\"2e99999999999\"/><PARAM id=\"mix\" value=\"-2147483648\"/>"
            "<UI comb=\"-2147483648\" lock_freq=\"1e-99999999999\" presetName=\"-2147483648\"/></Kelvane>"),
        block);
    // The saved state puts overflowing numbers into both parameters and UI attributes; the checks
    // below show how each kind is read.
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NEAR (p.apvts.getRawParameterValue ("freq")->load(), 110.0f, 0.01f) << "an infinite value gives the default";
    // mix reads -2147483648 and ends at 0, the bottom of its 0 to 1 range.
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 0.0f);
    // The comb selector reads -2147483648 as a number and ends on comb 0.
    EXPECT_EQ (p.selectedComb(), 0);
    EXPECT_TRUE (p.isLocked ("freq")) << "a flag reads its leading integer, 1";
    EXPECT_EQ (p.presetName(), "-2147483648") << "names are text, never rewritten";
}

/*
 * Checks parseArguments on its own, with no audio involved. It covers the defaults when only the
 * two files are given, options placed anywhere in either "--name value" or "--name=value" form,
 * the order and splitting of settings, the inclusive ends of each range, and help. A parameterised
 * table then feeds bad argument lists and checks that each error is a single line containing a
 * given fragment.
 */
#include "tools/render/Render.h"

#include <gtest/gtest.h>

namespace
{
using Args = std::vector<std::string>;

TEST (RenderArguments, DefaultsWithOnlyTheTwoFiles)
{
    const auto parsed = render::parseArguments ({ "in.wav", "out.wav" });
    ASSERT_EQ (parsed.error, "");
    const auto& o = parsed.options;
    EXPECT_EQ (o.input, "in.wav");
    EXPECT_EQ (o.output, "out.wav");
    EXPECT_FALSE (o.expectedRate.has_value());
    EXPECT_EQ (o.blockSize, 512);
    EXPECT_EQ (o.tailSeconds, 0.0);
    EXPECT_TRUE (o.settings.empty());
    EXPECT_EQ (o.stateFile, "");
    EXPECT_EQ (o.midiFile, "");
    EXPECT_FALSE (o.showHelp);
}

// Options appear before, between and after the two file names, in both forms, and the files still
// come out in order.
TEST (RenderArguments, EveryOptionAnywhereInEitherForm)
{
    const auto parsed = render::parseArguments (
        { "--sr=48000", "in.wav", "--block", "64", "--tail", "1.5", "--state", "s.bin", "out.wav", "--midi=m.mid" });
    ASSERT_EQ (parsed.error, "");
    const auto& o = parsed.options;
    EXPECT_EQ (o.input, "in.wav");
    EXPECT_EQ (o.output, "out.wav");
    EXPECT_EQ (o.expectedRate, 48000.0);
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.tailSeconds, 1.5);
    EXPECT_EQ (o.stateFile, "s.bin");
    EXPECT_EQ (o.midiFile, "m.mid");
}

TEST (RenderArguments, SettingsKeepTheirOrderAndSplitAtTheFirstEquals)
{
    // "--set=clip=HARD" is split twice at first equals signs: first into option and value, then
    // into id and value; "x=a=b" checks that only the first '=' splits the setting.
    const auto parsed = render::parseArguments (
        { "a.wav", "b.wav", "--set", "freq=220", "--set=clip=HARD", "--set", "freq=300", "--set", "x=a=b" });
    ASSERT_EQ (parsed.error, "");
    const auto& s = parsed.options.settings;
    ASSERT_EQ (s.size(), 4u);
    EXPECT_EQ (s[0].id, "freq");
    EXPECT_EQ (s[0].value, "220");
    EXPECT_EQ (s[1].id, "clip");
    EXPECT_EQ (s[1].value, "HARD");
    EXPECT_EQ (s[2].value, "300");
    EXPECT_EQ (s[3].id, "x");
    EXPECT_EQ (s[3].value, "a=b");
}

TEST (RenderArguments, RangeLimitsAreAccepted)
{
    // Each range is inclusive at both ends; the table below checks the values just outside them.
    const Args limits[] = {
        { "a", "b", "--block", "1" },  { "a", "b", "--block", "65536" }, { "a", "b", "--tail", "0" },
        { "a", "b", "--tail", "600" }, { "a", "b", "--sr", "22050" },    { "a", "b", "--sr", "192000" },
    };
    for (const auto& args : limits)
        EXPECT_EQ (render::parseArguments (args).error, "") << args[2] << " " << args[3];
}

TEST (RenderArguments, HelpNeedsNoFiles)
{
    // A lone help flag gives no error and needs no input or output file, because parsing stops at
    // it.
    for (const char* flag : { "-h", "--help" })
        EXPECT_TRUE (render::parseArguments ({ flag }).options.showHelp) << flag;
}

struct BadArguments
{
    Args args;
    const char* errorContains;
};

// GoogleTest calls this to print a failing parameter, so a failure shows the argument list instead
// of raw bytes.
void PrintTo (const BadArguments& bad, std::ostream* os)
{
    for (const auto& a : bad.args)
        *os << "'" << a << "' ";
}

class RenderBadArguments : public testing::TestWithParam<BadArguments>
{
};

TEST_P (RenderBadArguments, GiveOneLineNamingTheProblem)
{
    // The error must contain the fragment and have no line break, since run prints each failure as
    // a single line.
    const auto& [args, errorContains] = GetParam();
    const auto error = render::parseArguments (args).error;
    EXPECT_NE (error.find (errorContains), std::string::npos) << "error: " << error;
    EXPECT_EQ (error.find ('\n'), std::string::npos);
}

// The empty value, "64.5", "64k", " 2" and the 20-digit number exercise the whole-string and
// overflow checks in the number parsers; "-x" shows a single-dash option is refused by name like
// any unknown option.
INSTANTIATE_TEST_SUITE_P (Table, RenderBadArguments,
                          testing::Values (BadArguments { {}, "expected IN.wav and OUT.wav" },
                                           BadArguments { { "a.wav" }, "expected IN.wav and OUT.wav" },
                                           BadArguments { { "a", "b", "c" }, "unexpected argument 'c'" },
                                           BadArguments { { "a", "b", "--bogus", "1" }, "unknown option '--bogus'" },
                                           BadArguments { { "a", "b", "-x" }, "unknown option '-x'" },
                                           BadArguments { { "a", "b", "--block" }, "--block needs a value" },
                                           BadArguments { { "a", "b", "--set" }, "--set needs a value" },
                                           BadArguments { { "a", "b", "--block", "0" }, "--block must be" },
                                           BadArguments { { "a", "b", "--block", "65537" }, "--block must be" },
                                           BadArguments { { "a", "b", "--block", "-4" }, "--block must be" },
                                           BadArguments { { "a", "b", "--block", "64.5" }, "--block must be" },
                                           BadArguments { { "a", "b", "--block", "64k" }, "--block must be" },
                                           BadArguments { { "a", "b", "--block", "" }, "--block must be" },
                                           BadArguments { { "a", "b", "--block", "99999999999999999999" },
                                                          "--block must be" },
                                           BadArguments { { "a", "b", "--sr", "8000" }, "--sr must be" },
                                           BadArguments { { "a", "b", "--sr", "384000" }, "--sr must be" },
                                           BadArguments { { "a", "b", "--sr", "fast" }, "--sr must be" },
                                           BadArguments { { "a", "b", "--tail", "-1" }, "--tail must be" },
                                           BadArguments { { "a", "b", "--tail", "600.5" }, "--tail must be" },
                                           BadArguments { { "a", "b", "--tail", "nan" }, "--tail must be" },
                                           BadArguments { { "a", "b", "--tail", "inf" }, "--tail must be" },
                                           BadArguments { { "a", "b", "--tail", "2s" }, "--tail must be" },
                                           BadArguments { { "a", "b", "--tail", " 2" }, "--tail must be" },
                                           BadArguments { { "a", "b", "--set", "freq" }, "--set expects ID=VALUE" },
                                           BadArguments { { "a", "b", "--set", "=220" }, "--set expects ID=VALUE" },
                                           BadArguments { { "a", "b", "--set", "freq=" }, "--set expects ID=VALUE" }));
} // namespace

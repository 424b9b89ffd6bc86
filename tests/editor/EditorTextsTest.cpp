/*
 * Checks the editor's text formatters against exact expected strings, mostly from tables whose
 * input is streamed into the failure message. The cases sit at rounding edges, padding widths,
 * signs, thresholds and out-of-range inputs.
 */
#include "editor/EditorTexts.h"
#include "processor/ParamIDs.h"

#include <gtest/gtest.h>

namespace
{
// Default comb parameters with drift zeroed; the expectations below show that these defaults
// render as 110 HZ, x6 and FB +85, with no mutation word.
kv::CombParams record()
{
    kv::CombParams r;
    r.drift = 0.0f;
    return r;
}
} // namespace

// Formats use one decimal below 100 Hz, whole hertz below 1000, and kilohertz with two decimals
// below 10 and one above. At 100 Hz the raw value picks the format, so 99.96 prints as 100.0 HZ
// and 999.6 as 1000 HZ. At 10 kHz the rounded value picks it, so 9995 already prints as 10.0 KHZ.
// Ties go to even: 440.5 gives 440 and 441.5 gives 442.
TEST (EditorTexts, FrequencyKeepsItsDecimalsAcrossTheRoundingEdges)
{
    const struct
    {
        float hz;
        const char* text;
    } cases[] = {
        { 55.0f, "55.0 HZ" },    { 99.94f, "99.9 HZ" },    { 99.96f, "100.0 HZ" },  { 100.0f, "100 HZ" },
        { 440.0f, "440 HZ" },    { 440.5f, "440 HZ" },     { 441.5f, "442 HZ" },    { 999.6f, "1000 HZ" },
        { 1000.0f, "1.00 KHZ" }, { 1500.0f, "1.50 KHZ" },  { 9994.0f, "9.99 KHZ" }, { 9995.0f, "10.0 KHZ" },
        { 9999.0f, "10.0 KHZ" }, { 20000.0f, "20.0 KHZ" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorTexts::frequency (c.hz), c.text) << c.hz;
}

// Octaves are numbered so that note 60 is C3 and note 0 is C-2. Black keys use sharps, and notes
// outside 0 to 127 give an empty string.
TEST (EditorTexts, NoteNamesUseSharpsAndMiddleCIsC3)
{
    EXPECT_EQ (EditorTexts::noteName (60), "C3");
    EXPECT_EQ (EditorTexts::noteName (69), "A3");
    EXPECT_EQ (EditorTexts::noteName (45), "A1");
    EXPECT_EQ (EditorTexts::noteName (61), "C#3");
    EXPECT_EQ (EditorTexts::noteName (0), "C-2");
    EXPECT_EQ (EditorTexts::noteName (10), "A#-2");
    EXPECT_EQ (EditorTexts::noteName (127), "G8");
    EXPECT_EQ (EditorTexts::noteName (-1), "");
    EXPECT_EQ (EditorTexts::noteName (128), "");
}

// The keyboard note appears only when the second argument is true, shown as -- for note -1.
// Feedback prints as a rounded percentage, signed except at zero.
TEST (EditorTexts, ScreenTitleCarriesKeyboardDensityAndSignedFeedback)
{
    auto r = record();
    EXPECT_EQ (EditorTexts::screenTitle (r, false, 60), "110 HZ  x6  FB +85");
    EXPECT_EQ (EditorTexts::screenTitle (r, true, -1), "110 HZ  KBD --  x6  FB +85");
    EXPECT_EQ (EditorTexts::screenTitle (r, true, 69), "110 HZ  KBD A3  x6  FB +85");

    r.feedback = -0.4f;
    r.density = 16;
    EXPECT_EQ (EditorTexts::screenTitle (r, false, 0), "110 HZ  x16  FB -40");
    r.feedback = 0.0f;
    EXPECT_EQ (EditorTexts::screenTitle (r, false, 0), "110 HZ  x16  FB 0");
    r.feedback = 0.125f; // 12.5 rounds to the even 12
    EXPECT_EQ (EditorTexts::screenTitle (r, false, 0), "110 HZ  x16  FB +12");
}

// The zero-based comb index prints from one, and a false flag adds (OFF). The genome is
// zero-padded to five digits, but a six-digit one prints whole.
TEST (EditorTexts, LeftLabelPadsTheGenomeToFiveDigitsWithoutCuttingIt)
{
    EXPECT_EQ (EditorTexts::screenLeftLabel (0, true, 1), "COMB 1  SPECIMEN #00001");
    EXPECT_EQ (EditorTexts::screenLeftLabel (1, false, 42), "COMB 2 (OFF)  SPECIMEN #00042");
    EXPECT_EQ (EditorTexts::screenLeftLabel (2, true, 99999), "COMB 3  SPECIMEN #99999");
    EXPECT_EQ (EditorTexts::screenLeftLabel (2, true, 123456), "COMB 3  SPECIMEN #123456");
}

// Fields map to words as stretch ECHO, coupling DIFFUSE, drive GRIT, loopHp THIN, disperse
// DISPERSE, crush RUST, duck BLOOM and tilt TILT. Negative disperse and tilt values also produce
// their words.
TEST (EditorTexts, MutationWordsInOrderAndOnlyAboveTheirThresholds)
{
    auto r = record();
    EXPECT_EQ (EditorTexts::mutationStatus (r), "");

    r.stretch = 1.05f;
    r.tilt = 0.02f;
    EXPECT_EQ (EditorTexts::mutationStatus (r), "") << "thresholds are exclusive";

    r.drive = 0.5f;
    r.loopHp = 0.3f;
    EXPECT_EQ (EditorTexts::mutationStatus (r), "MUTATION: GRIT  THIN");

    r = record();
    r.tilt = -0.03f;
    r.disperse = -0.5f;
    r.bend = 1.0f;
    r.shift = 1.0f;
    EXPECT_EQ (EditorTexts::mutationStatus (r), "MUTATION: DISPERSE  TILT") << "bend and shift take no word";

    r = record();
    r.stretch = 1.5f;
    r.coupling = 0.1f;
    r.crush = 0.1f;
    r.duck = 0.1f;
    EXPECT_EQ (EditorTexts::mutationStatus (r), "MUTATION: ECHO x1.5  DIFFUSE  RUST  BLOOM");

    const struct
    {
        float stretch;
        const char* word;
    } echoes[] = { { 12.0f, "ECHO x12" }, { 12.5f, "ECHO x12.5" }, { 9.96f, "ECHO x10.0" }, { 2.0f, "ECHO x2.0" } };
    for (const auto& e : echoes)
    {
        r = record();
        r.stretch = e.stretch;
        EXPECT_EQ (EditorTexts::mutationStatus (r), juce::String ("MUTATION: ") + e.word) << e.stretch;
    }
}

TEST (EditorTexts, PresetSubTextPadsTheGenerationToFourDigits)
{
    // A generation longer than four digits prints whole, and the seed is printed without padding.
    EXPECT_EQ (EditorTexts::presetSubText (0, 1), "GEN 0000  SEED 1");
    EXPECT_EQ (EditorTexts::presetSubText (7, 4711), "GEN 0007  SEED 4711");
    EXPECT_EQ (EditorTexts::presetSubText (12345, 42), "GEN 12345  SEED 42");
}

// Synced, the division name gets D or T for modifier 1 or 2, and an index past the list leaves
// only the suffix. Unsynced, the rate prints with two decimals, so 12.345 shows as 12.35.
TEST (EditorTexts, LfoLabelShowsTheDivisionOrTheRate)
{
    EXPECT_EQ (EditorTexts::lfoLabel (false, 0, 0, 1.0f), "1.00 HZ");
    EXPECT_EQ (EditorTexts::lfoLabel (false, 3, 2, 12.345f), "12.35 HZ");
    const auto& names = kv::lfoDivisionNames();
    EXPECT_EQ (EditorTexts::lfoLabel (true, 2, 0, 1.0f), names[2]);
    EXPECT_EQ (EditorTexts::lfoLabel (true, 2, 1, 1.0f), names[2] + " D");
    EXPECT_EQ (EditorTexts::lfoLabel (true, 2, 2, 1.0f), names[2] + " T");
    EXPECT_EQ (EditorTexts::lfoLabel (true, 99, 2, 1.0f), " T") << "a division outside the list has no name";
}

// 441 Hz is 4 cents sharp yet tagged =A3, so the tag allows more detuning before marking + or -
// than the line allows before showing cents.
TEST (EditorTexts, FrequencyReadoutMarksTheTuning)
{
    const struct
    {
        double hz;
        const char* tag;
        const char* line;
    } cases[] = {
        { 440.0, "=A3", "A3" },       { 450.0, "+A3", "A3 +39 ct" },
        { 110.0, "=A1", "A1" },       { 430.0, "-A3", "A3 -40 ct" },
        { 441.0, "=A3", "A3 +4 ct" }, { 0.5, "-", " -38 ct" }, // no note name below MIDI 0
    };
    for (const auto& c : cases)
    {
        const auto r = EditorTexts::frequencyReadout (c.hz);
        EXPECT_EQ (r.tagText, c.tag) << c.hz;
        EXPECT_EQ (r.lineText, c.line) << c.hz;
    }
}

// Only folderNotWritable and failed quote the system reason, in parentheses that are dropped when
// the reason is empty. refusedName and fileWriteProtected quote the name and ask for another.
TEST (EditorTexts, SaveFailureSaysWhatWentWrong)
{
    using Outcome = SafeFileWrite::Outcome;
    const struct
    {
        Outcome outcome;
        const char* reason;
        const char* expected;
    } cases[] = {
        { Outcome::refusedName, "", "Not saved: \"///\" cannot be used as a name. Type another name:" },
        { Outcome::diskFull, "No space left on device",
          "Not saved: the disk is full; nothing was changed. Free some space and save again:" },
        { Outcome::folderNotWritable, "Read-only file system",
          "Not saved: the folder cannot be written (Read-only file system); nothing was changed." },
        { Outcome::fileWriteProtected, "Permission denied",
          "Not saved: \"///\" is write-protected and stays as it was. Type another name:" },
        { Outcome::failed, "File too large",
          "Not saved: the file could not be written (File too large); nothing was changed." },
        { Outcome::failed, "", "Not saved: the file could not be written; nothing was changed." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorTexts::saveFailure ({ c.outcome, c.reason }, "///"), c.expected);
}

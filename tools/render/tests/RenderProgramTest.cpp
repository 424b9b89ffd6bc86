// End to end: the built program on small files, as a user runs it.

#include "RenderTestFiles.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
using render::test::noise;
using render::test::readWav;
using render::test::writeWav;

// What one run of the program produced: its exit status and everything it wrote to stdout and
// stderr.
struct Outcome
{
    int status = -1; // -1: did not exit normally (a crash)
    std::string out, err;
};

// Wraps s in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and the shell reads every character literally.
std::string shellQuoted (const std::string& s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return q + "'";
}

// Runs the built program; its output streams are caught in the scratch folder.
Outcome runProgram (const render::test::ScratchFolder& scratch, const std::vector<std::string>& args)
{
    // RENDER_EXECUTABLE gives the path of the built program.
    std::string command = shellQuoted (RENDER_EXECUTABLE);
    for (const auto& a : args)
        command += " " + shellQuoted (a);
    // Both streams go to files in the scratch folder. stdin is /dev/null, so a program that reads
    // input gets end of file at once instead of waiting.
    command += " >" + shellQuoted (scratch.path ("stdout.txt")) + " 2>" + shellQuoted (scratch.path ("stderr.txt"))
        + " </dev/null";
    const int raw = std::system (command.c_str());
    Outcome o;
    // On POSIX, std::system returns a wait status. Only a normal exit yields an exit code, and
    // termination by a signal, such as a crash, maps to -1.
    o.status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
    // Each run overwrites both capture files, so they hold only this run's output.
    o.out = scratch.file ("stdout.txt").loadFileAsString().toStdString();
    o.err = scratch.file ("stderr.txt").loadFileAsString().toStdString();
    return o;
}

class RenderProgram : public testing::Test
{
protected:
    Outcome run (const std::vector<std::string>& args) { return runProgram (scratch, args); }

    std::string path (const char* name) const { return scratch.path (name); }

    // Saves a default processor's state under the given name in the scratch folder.
    void writeState (const char* name)
    {
        KelvaneProcessor source;
        juce::MemoryBlock block;
        source.getStateInformation (block);
        // ASSERT inside a void helper ends only the helper, so the calling test carries on after a
        // failed write.
        ASSERT_TRUE (scratch.file (name).replaceWithData (block.getData(), block.getSize()));
    }

    // The rendered file is 32-bit float, at the input's rate and channel count, and as
    // long as the input plus the tail; with bypass on it is the input, then silence.
    void expectPassedThrough (const juce::AudioBuffer<float>& input, double rate, int tailSamples, const char* outName)
    {
        const auto rendered = readWav (scratch.file (outName));
        EXPECT_EQ (rendered.rate, rate);
        EXPECT_EQ (rendered.bits, 32);
        EXPECT_TRUE (rendered.isFloat);
        ASSERT_EQ (rendered.audio.getNumChannels(), input.getNumChannels());
        // The output length must be exactly the input plus the tail, so a dropped final block or a
        // tail rounded the wrong way fails here.
        ASSERT_EQ (rendered.audio.getNumSamples(), input.getNumSamples() + tailSamples);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
        {
            // Exact equality: with bypass on, the samples must come through bit for bit, not just
            // close.
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (rendered.audio.getSample (ch, i), input.getSample (ch, i))
                    << "channel " << ch << " sample " << i;
            for (int i = input.getNumSamples(); i < rendered.audio.getNumSamples(); ++i)
                ASSERT_EQ (rendered.audio.getSample (ch, i), 0.0f) << "channel " << ch << " tail sample " << i;
        }
    }

    render::test::ScratchFolder scratch;
};

void expectSuccess (const Outcome& o)
{
    // stderr is printed on failure, and a successful run must also leave stderr empty.
    EXPECT_EQ (o.status, 0) << o.err;
    EXPECT_EQ (o.err, "");
}

TEST_F (RenderProgram, MonoAndStereoWithBypassGiveTheInputThenTheSilentTail)
{
    // 3001 samples in blocks of 100 leave a final block of 1, and 0.25 s of tail at 48 kHz is
    // 12000 samples.
    for (const int channels : { 1, 2 })
    {
        const auto input = noise (channels, 3001);
        writeWav (scratch.file ("in.wav"), input, 48000.0);
        expectSuccess (
            run ({ path ("in.wav"), path ("out.wav"), "--set", "bypass=1", "--tail", "0.25", "--block", "100" }));
        expectPassedThrough (input, 48000.0, 12000, "out.wav");
    }
}

TEST_F (RenderProgram, AnyBlockSizeRendersTheWholeFile)
{
    const auto input = noise (2, 1500);
    writeWav (scratch.file ("in.wav"), input, 44100.0);
    // Block sizes run from one sample to far more than the 1500-sample file; ON is accepted as a
    // bypass value as well as 1.
    for (const char* block : { "1", "7", "512", "4096", "65536" })
    {
        SCOPED_TRACE (std::string ("--block ") + block);
        expectSuccess (run ({ path ("in.wav"), path ("out.wav"), "--block", block, "--set", "bypass=ON" }));
        expectPassedThrough (input, 44100.0, 0, "out.wav");
    }
}

TEST_F (RenderProgram, RatesAtTheLimitsAndAMatchingSrAreAccepted)
{
    const auto input = noise (1, 800);
    // The two rates that the refusal message gives as the accepted range's ends.
    for (const double rate : { 22050.0, 192000.0 })
    {
        writeWav (scratch.file ("in.wav"), input, rate);
        const auto sr = juce::String (rate, 0).toStdString();
        expectSuccess (run ({ path ("in.wav"), path ("out.wav"), "--sr", sr, "--set", "bypass=1", "--tail", "0.01" }));
        // The expected tail is 0.01 s times the rate, rounded to the nearest sample, for example
        // 1920 at 192000 Hz.
        expectPassedThrough (input, rate, static_cast<int> (std::lround (0.01 * rate)), "out.wav");
    }
}

// The processor's own sound (whatever it is) still comes out as a finite, full-length file.
TEST_F (RenderProgram, DefaultSettingsRenderAFiniteFileOfTheRightLength)
{
    // Written as 16-bit; 0.5 s of tail at 48 kHz adds 24000 samples.
    writeWav (scratch.file ("in.wav"), noise (2, 4800), 48000.0, 16);
    expectSuccess (run ({ path ("in.wav"), path ("out.wav"), "--tail", "0.5" }));
    const auto rendered = readWav (scratch.file ("out.wav"));
    EXPECT_TRUE (rendered.isFloat);
    EXPECT_EQ (rendered.bits, 32);
    ASSERT_EQ (rendered.audio.getNumChannels(), 2);
    ASSERT_EQ (rendered.audio.getNumSamples(), 4800 + 24000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rendered.audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (rendered.audio.getSample (ch, i))) << ch << " " << i;
}

TEST_F (RenderProgram, SixteenBitInputComesOutAsTheSameValuesInFloat)
{
    writeWav (scratch.file ("in.wav"), noise (2, 1000), 48000.0, 16);
    // Compared with the file as read back, which holds the 16-bit rounded values, not the original
    // float noise.
    const auto asRead = readWav (scratch.file ("in.wav")).audio;
    expectSuccess (run ({ path ("in.wav"), path ("out.wav"), "--set", "bypass=1" }));
    expectPassedThrough (asRead, 48000.0, 0, "out.wav");
}

// The header itself says IEEE float, so any reader (not only ours) takes the samples as floats.
TEST_F (RenderProgram, OutputHeaderDeclaresThirtyTwoBitFloat)
{
    for (const int channels : { 1, 2 })
    {
        // 24-bit input shows that the output format does not follow the input's bit depth.
        writeWav (scratch.file ("in.wav"), noise (channels, 100), 48000.0, 24);
        expectSuccess (run ({ path ("in.wav"), path ("out.wav") }));

        juce::MemoryBlock bytes;
        ASSERT_TRUE (scratch.file ("out.wav").loadFileAsData (bytes));
        const auto* d = static_cast<const unsigned char*> (bytes.getData());
        // Little-endian readers for 16- and 32-bit fields, the byte order RIFF uses.
        const auto u16 = [d] (size_t at) { return d[at] | (d[at + 1] << 8); };
        const auto u32 = [d] (size_t at)
        { return static_cast<size_t> (d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (d[at + 3] << 24)); };
        ASSERT_EQ (std::string (reinterpret_cast<const char*> (d), 4), "RIFF");

        // Chunks start after the 12 bytes of RIFF, size and WAVE. Each chunk is an 8-byte header
        // plus its size, padded to an even length, and the & 1 adds that pad byte.
        size_t at = 12;
        while (at + 8 <= bytes.getSize() && std::string (reinterpret_cast<const char*> (d + at), 4) != "fmt ")
            at += 8 + u32 (at + 4) + (u32 (at + 4) & 1);
        ASSERT_LT (at + 24, bytes.getSize()) << "no fmt chunk";
        const size_t fmt = at + 8;
        // Within fmt, the format tag is at 0, the channel count at 2, the sample rate at 4 and the
        // bits per sample at 14.
        const int tag = u16 (fmt);
        EXPECT_EQ (u16 (fmt + 2), channels);
        EXPECT_EQ (u32 (fmt + 4), 48000u);
        EXPECT_EQ (u16 (fmt + 14), 32);
        // An extensible header names its real format in a sub-format GUID at offset 24, whose
        // first two bytes hold the base tag, 3 for IEEE float.
        if (tag == 0xFFFE)
            EXPECT_EQ (u16 (fmt + 24), 3) << "extensible, but not the IEEE float sub-format";
        else
            EXPECT_EQ (tag, 3) << "not WAVE_FORMAT_IEEE_FLOAT";
    }
}

TEST_F (RenderProgram, StateAndMidiFilesAreTakenAndBypassStillWins)
{
    using juce::MidiMessage;
    // The state, the MIDI notes and keytrack all have to be read and applied, yet bypass must
    // still leave the output equal to the input.
    writeState ("state.bin");
    // At 96 ticks a beat, the notes fall on beats 0 and 1, with a note-off half a beat in.
    render::test::writeMidi (scratch.file ("notes.mid"), 96,
                             { { { 0, MidiMessage::noteOn (1, 57, 1.0f) },
                                 { 48, MidiMessage::noteOff (1, 57) },
                                 { 96, MidiMessage::noteOn (1, 69, 1.0f) } } });
    const auto input = noise (2, 2000);
    writeWav (scratch.file ("in.wav"), input, 48000.0);

    expectSuccess (run ({ path ("in.wav"), path ("out.wav"), "--state", path ("state.bin"), "--midi",
                          path ("notes.mid"), "--set", "keytrack=1", "--set", "bypass=1", "--block", "64" }));
    expectPassedThrough (input, 48000.0, 0, "out.wav");
}

TEST_F (RenderProgram, AnEmptyInputGivesJustTheTail)
{
    // A mono file of zero samples.
    writeWav (scratch.file ("in.wav"), juce::AudioBuffer<float> (1, 0), 48000.0);
    expectSuccess (run ({ path ("in.wav"), path ("out.wav"), "--tail", "0.1", "--set", "bypass=1" }));
    expectPassedThrough (juce::AudioBuffer<float> (1, 0), 48000.0, 4800, "out.wav");
}

TEST_F (RenderProgram, TheOutputMayReplaceTheInput)
{
    const auto input = noise (2, 700);
    writeWav (scratch.file ("in.wav"), input, 48000.0);
    // The same path is both input and output, and the result must be the pass-through of the old
    // content, so the whole input must be taken before the file is replaced.
    expectSuccess (run ({ path ("in.wav"), path ("in.wav"), "--set", "bypass=1" }));
    expectPassedThrough (input, 48000.0, 0, "in.wav");
}

TEST_F (RenderProgram, HelpGoesToStandardOutput)
{
    // Help counts as success: status 0, text on stdout and nothing on stderr.
    const auto o = run ({ "--help" });
    EXPECT_EQ (o.status, 0);
    EXPECT_EQ (o.err, "");
    EXPECT_NE (o.out.find ("usage: render IN.wav OUT.wav"), std::string::npos);
}

// One refused run: a test name, a step that writes the files it needs, the arguments, and the text
// the error must contain.
struct BadRun
{
    const char* name;
    std::function<void (const render::test::ScratchFolder&)> prepare;
    std::vector<std::string> args; // "@x" stands for the scratch file x
    const char* errorContains;
};

void PrintTo (const BadRun& bad, std::ostream* os)
{
    *os << bad.name;
}

class RenderProgramRefuses : public testing::TestWithParam<BadRun>
{
protected:
    render::test::ScratchFolder scratch;
};

// A valid stereo 44.1 kHz input of 500 samples, for cases whose fault lies elsewhere.
void writeGoodWav (const render::test::ScratchFolder& s)
{
    writeWav (s.file ("in.wav"), noise (2, 500), 44100.0);
}

// Every kind of bad input: exit status 2, exactly one line on stderr that names the
// problem, nothing on stdout, and no output file left behind.
TEST_P (RenderProgramRefuses, WithStatusTwoAndOneLine)
{
    const auto& bad = GetParam();
    bad.prepare (scratch);

    std::vector<std::string> args;
    for (const auto& a : bad.args)
        args.push_back (a.rfind ('@', 0) == 0 ? scratch.path (a.substr (1).c_str()) : a);
    const auto o = runProgram (scratch, args);
    // A crash would also give a nonzero status, so it is ruled out first.
    ASSERT_NE (o.status, -1) << "did not exit normally";
    EXPECT_EQ (o.status, 2);

    const auto& err = o.err;
    EXPECT_EQ (err.rfind ("render: ", 0), 0u) << err;
    EXPECT_NE (err.find (bad.errorContains), std::string::npos) << err;
    // This is an ASSERT so that the size() - 1 below is never taken on an empty string, where it
    // would wrap around.
    ASSERT_FALSE (err.empty());
    // The first newline must be the last character, so the output is one line ended by a newline.
    EXPECT_EQ (err.find ('\n'), err.size() - 1) << "not exactly one line: " << err;
    EXPECT_EQ (o.out, "");
    EXPECT_FALSE (scratch.file ("out.wav").exists());
    // Any file whose name starts with out counts here. The capture files stdout.txt and stderr.txt
    // start otherwise, so they do not trip the check.
    EXPECT_EQ (
        scratch.file ("in.wav").getParentDirectory().findChildFiles (juce::File::findFiles, false, "out*").size(), 0)
        << "a temporary file was left behind";
}

// A prepare step that writes nothing.
const auto nothing = [] (const render::test::ScratchFolder&) {};

// Each case is named in the test output after its name field, and googletest allows only letters,
// digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P (
    Table, RenderProgramRefuses,
    testing::Values (
        BadRun { "NoArguments", nothing, {}, "expected IN.wav and OUT.wav" },
        BadRun { "MissingInput", nothing, { "@in.wav", "@out.wav" }, "cannot read" },
        BadRun { "FolderAsInput", nothing, { "@", "@out.wav" }, "cannot read" },
        BadRun { "NotAWav",
                 [] (const auto& s) { s.file ("in.wav").replaceWithText ("RIFF, but only in name"); },
                 { "@in.wav", "@out.wav" },
                 "is not a WAV file" },
        BadRun { "TruncatedWav",
                 [] (const auto& s)
                 {
                     // Halving a valid file keeps its small header but cuts the sample data short.
                     writeGoodWav (s);
                     juce::MemoryBlock bytes;
                     s.file ("in.wav").loadFileAsData (bytes);
                     s.file ("in.wav").replaceWithData (bytes.getData(), bytes.getSize() / 2);
                 },
                 { "@in.wav", "@out.wav" },
                 "is damaged" },
        BadRun { "ThreeChannels",
                 [] (const auto& s) { writeWav (s.file ("in.wav"), noise (3, 100), 44100.0); },
                 { "@in.wav", "@out.wav" },
                 "has 3 channels" },
        BadRun { "RateTooLow",
                 [] (const auto& s) { writeWav (s.file ("in.wav"), noise (1, 100), 8000.0); },
                 { "@in.wav", "@out.wav" },
                 "from 22050 to 192000" },
        BadRun {
            "WrongSr", writeGoodWav, { "@in.wav", "@out.wav", "--sr", "48000" }, "is at 44100 Hz, not the 48000 Hz" },
        BadRun { "BadSr", writeGoodWav, { "@in.wav", "@out.wav", "--sr", "fast" }, "--sr must be" },
        BadRun {
            "UnknownSetId", writeGoodWav, { "@in.wav", "@out.wav", "--set", "nope=1" }, "unknown parameter 'nope'" },
        BadRun { "BadSetValue", writeGoodWav, { "@in.wav", "@out.wav", "--set", "freq=nan" }, "finite number" },
        BadRun {
            "BadChoiceName", writeGoodWav, { "@in.wav", "@out.wav", "--set", "clip=LOUD" }, "OFF, SOFT, MID, HARD" },
        BadRun { "MalformedSet", writeGoodWav, { "@in.wav", "@out.wav", "--set", "freq" }, "ID=VALUE" },
        BadRun { "BadBlock", writeGoodWav, { "@in.wav", "@out.wav", "--block", "0" }, "--block must be" },
        BadRun { "BadTail", writeGoodWav, { "@in.wav", "@out.wav", "--tail", "-1" }, "--tail must be" },
        BadRun { "MissingValue", writeGoodWav, { "@in.wav", "@out.wav", "--tail" }, "--tail needs a value" },
        BadRun { "UnknownOption", writeGoodWav, { "@in.wav", "@out.wav", "--loud" }, "unknown option" },
        BadRun { "MissingState", writeGoodWav, { "@in.wav", "@out.wav", "--state", "@state.bin" }, "cannot read" },
        BadRun { "NotAState",
                 [] (const auto& s)
                 {
                     writeGoodWav (s);
                     s.file ("state.bin").replaceWithText ("volume=11");
                 },
                 { "@in.wav", "@out.wav", "--state", "@state.bin" },
                 "is not a saved Kelvane state" },
        BadRun { "MissingMidi", writeGoodWav, { "@in.wav", "@out.wav", "--midi", "@notes.mid" }, "cannot read" },
        BadRun { "NotMidi",
                 [] (const auto& s)
                 {
                     writeGoodWav (s);
                     s.file ("notes.mid").replaceWithText ("MThd but not really");
                 },
                 { "@in.wav", "@out.wav", "--midi", "@notes.mid" },
                 "is not a standard MIDI file" },
        BadRun { "OutputFolderMissing", writeGoodWav, { "@in.wav", "@no/such/folder/out.wav" }, "cannot write" },
        BadRun { "NameWithLineBreak", nothing, { "@in\nput.wav", "@out.wav" }, "cannot read" }),
    [] (const testing::TestParamInfo<BadRun>& info) { return std::string (info.param.name); });
} // namespace

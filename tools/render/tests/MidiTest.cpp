/*
 * Checks the render tool's MIDI path in two stages. A MidiSchedule built from sample-timed events
 * must hand each event to fillBlock in the block that contains it, at its offset in that block, in
 * time order, with ties kept in their given order. loadMidiFile must turn a standard MIDI file
 * into such events through its tempo map, merge the tracks, and drop meta events and events at or
 * past the length limit. It must also refuse unreadable or ill-formed files with an error string.
 * The deliver helper drives a schedule block by block, as a render loop would, and records where
 * each event came out.
 */
#include "tools/render/Render.h"

#include "RenderTestFiles.h"

#include <gtest/gtest.h>

namespace
{
using juce::MidiMessage;

// One delivered event: the start sample of the block that carried it, its offset within that
// block, and the message, so blockStart + offset gives back its absolute sample.
struct Delivered
{
    std::int64_t blockStart;
    int offset;
    MidiMessage message;
};

// Runs the schedule over `total` samples in blocks of `blockSize` (the last one shorter).
std::vector<Delivered> deliver (std::vector<render::TimedMidi> events, int blockSize, std::int64_t total)
{
    render::MidiSchedule schedule (std::move (events));
    std::vector<Delivered> out;
    juce::MidiBuffer buffer;
    // Block starts advance by blockSize from 0, and only the final block can be shorter.
    for (std::int64_t pos = 0; pos < total; pos += blockSize)
    {
        // The last block is cut to what is left: with total 500 and blockSize 64 it starts at 448
        // and has 52 samples, and a blockSize above total gives one block of total samples.
        const int n = static_cast<int> (std::min<std::int64_t> (blockSize, total - pos));
        // The buffer is reused across blocks, so it is cleared first; otherwise events from
        // earlier blocks would be recorded again.
        buffer.clear();
        schedule.fillBlock (pos, n, buffer);
        for (const auto meta : buffer)
        {
            EXPECT_GE (meta.samplePosition, 0);
            // Offsets must lie in [0, n), where n is the length of this block rather than
            // blockSize, so an event pushed past a short final block is caught here.
            EXPECT_LT (meta.samplePosition, n) << "an event outside its block";
            out.push_back ({ pos, meta.samplePosition, meta.getMessage() });
        }
    }
    return out;
}

TEST (RenderMidiSchedule, EachEventLandsInItsBlockAtItsOffset)
{
    const std::vector<render::TimedMidi> events = {
        { 0, MidiMessage::noteOn (1, 60, 0.5f) },   { 63, MidiMessage::noteOff (1, 60) },
        { 64, MidiMessage::noteOn (1, 62, 0.5f) },  { 100, MidiMessage::pitchWheel (1, 9000) },
        { 127, MidiMessage::noteOff (1, 62) },      { 128, MidiMessage::allNotesOff (1) },
        { 300, MidiMessage::noteOn (2, 40, 1.0f) },
    };
    // Five blocks of 64 start at 0, 64, 128, 192 and 256. The event at 100 lands in block 64 at
    // offset 36, the one at 300 lands in block 256 at offset 44, and block 192 carries nothing.
    const auto got = deliver (events, 64, 320);
    const std::vector<std::pair<std::int64_t, int>> expected = { { 0, 0 },   { 0, 63 },  { 64, 0 },  { 64, 36 },
                                                                 { 64, 63 }, { 128, 0 }, { 256, 44 } };
    ASSERT_EQ (got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].blockStart, expected[i].first) << "event " << i;
        EXPECT_EQ (got[i].offset, expected[i].second) << "event " << i;
        // The events are listed in time order, so the i-th delivered message must match the i-th
        // given one; the messages are compared by their text descriptions.
        EXPECT_TRUE (got[i].message.getDescription() == events[i].message.getDescription()) << "event " << i;
    }
}

// Whatever the block size, block start + offset gives back every event's sample, in order.
TEST (RenderMidiSchedule, AnyBlockSizeKeepsSampleTimesAndOrder)
{
    std::vector<render::TimedMidi> events;
    // Controller value i sits at sample i*37 % 500, which wraps (i = 14 gives 18), so the schedule
    // has to sort the events; 37 and 500 share no factor, so all 40 samples are distinct.
    for (int i = 0; i < 40; ++i)
        events.push_back ({ i * 37 % 500, MidiMessage::controllerEvent (1, 1, i) });

    // Block sizes run from a single sample up to one block larger than the whole 500 samples.
    for (const int blockSize : { 1, 7, 64, 500, 4096 })
    {
        const auto got = deliver (events, blockSize, 500);
        ASSERT_EQ (got.size(), events.size()) << "block " << blockSize;
        std::int64_t last = -1;
        for (const auto& d : got)
        {
            const auto sample = d.blockStart + d.offset;
            EXPECT_GE (sample, last) << "block " << blockSize;
            last = sample;
            // The controller value tells which event this is, so each message is tied back to its
            // own sample.
            EXPECT_EQ (sample, d.message.getControllerValue() * 37 % 500) << "block " << blockSize;
        }
    }
}

TEST (RenderMidiSchedule, EventsAtOneSampleKeepTheirGivenOrder)
{
    const std::vector<render::TimedMidi> events = {
        { 10, MidiMessage::noteOff (1, 60) },
        { 5, MidiMessage::controllerEvent (1, 7, 100) },
        { 10, MidiMessage::noteOn (1, 61, 0.5f) },
        { 10, MidiMessage::noteOn (1, 62, 0.5f) },
    };
    // One block of 16 covers samples 0 to 15, so all four events arrive together. The three at
    // sample 10 must keep their listed order, while the controller at 5 still moves ahead of them.
    const auto got = deliver (events, 16, 16);
    ASSERT_EQ (got.size(), 4u);
    EXPECT_TRUE (got[0].message.isController());
    EXPECT_TRUE (got[1].message.isNoteOff());
    EXPECT_EQ (got[2].message.getNoteNumber(), 61);
    EXPECT_EQ (got[3].message.getNoteNumber(), 62);
}

// Gives each file test its own scratch folder for the MIDI files it writes.
class RenderMidiFile : public testing::Test
{
protected:
    render::test::ScratchFolder scratch;
};

// 480 ticks a beat; 120 bpm until tick 960 (1 s), then 60 bpm, so tick 1440 is at 2 s and
// tick 1920 at 3 s.
TEST_F (RenderMidiFile, TempoMapMergedTracksAndNoMetaEvents)
{
    using render::test::TickedEvent;
    // Two tracks. The first holds the tempo changes, a text meta event and a controller at tick
    // 480 (0.5 s, sample 24000 at 48 kHz); the second holds four notes.
    render::test::writeMidi (scratch.file ("song.mid"), 480,
                             { { { 0, MidiMessage::tempoMetaEvent (500000) },
                                 { 0, MidiMessage::textMetaEvent (3, "tempo") },
                                 { 480, MidiMessage::controllerEvent (1, 7, 90) },
                                 { 960, MidiMessage::tempoMetaEvent (1000000) } },
                               { { 0, MidiMessage::noteOn (1, 45, 0.8f) },
                                 { 480, MidiMessage::noteOn (1, 57, 0.8f) },
                                 { 1440, MidiMessage::noteOn (1, 69, 0.8f) },
                                 { 1920, MidiMessage::noteOn (1, 81, 0.8f) } } });

    std::vector<render::TimedMidi> events;
    // The arguments are the path, the sample rate, and the length in samples at or past which
    // events are dropped; an empty string means success.
    ASSERT_EQ (render::loadMidiFile (scratch.path ("song.mid"), 48000.0, 120000, events), "");

    render::MidiSchedule schedule (events);
    juce::MidiBuffer all;
    // One block spans all 120000 samples, so each samplePosition is the absolute sample.
    schedule.fillBlock (0, 120000, all);

    std::vector<std::pair<int, int>> got; // (sample, note or -controller)
    for (const auto meta : all)
    {
        const auto m = meta.getMessage();
        EXPECT_FALSE (m.isMetaEvent());
        got.push_back ({ meta.samplePosition, m.isController() ? -m.getControllerValue() : m.getNoteNumber() });
    }
    // The note at 3 s (tick 1920) lies beyond the 120000 samples and is dropped; the
    // controller from the first track comes before the note of the second at 0.5 s.
    const std::vector<std::pair<int, int>> expected = { { 0, 45 }, { 24000, -90 }, { 24000, 57 }, { 96000, 69 } };
    EXPECT_EQ (got, expected);
}

TEST_F (RenderMidiFile, EventsExactlyAtTheEndAreDroppedAndJustBeforeKept)
{
    // Tick 960 at 120 bpm and 480 ticks a beat is 1 s, which at 44100 Hz is sample 44100.
    render::test::writeMidi (
        scratch.file ("end.mid"), 480,
        { { { 0, MidiMessage::tempoMetaEvent (500000) }, { 960, MidiMessage::noteOn (1, 60, 1.0f) } } });
    std::vector<render::TimedMidi> events;
    ASSERT_EQ (render::loadMidiFile (scratch.path ("end.mid"), 44100.0, 44100, events), "");
    // A length of 44100 covers samples 0 to 44099, so the note at exactly 44100 is dropped.
    EXPECT_TRUE (events.empty());
    // One sample more keeps the note, at sample 44100.
    ASSERT_EQ (render::loadMidiFile (scratch.path ("end.mid"), 44100.0, 44101, events), "");
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].sample, 44100);
}

TEST_F (RenderMidiFile, UnreadableOrIllFormedFilesAreRefused)
{
    // A plain text file under a MIDI file name.
    ASSERT_TRUE (scratch.file ("text.mid").replaceWithText ("not midi at all"));
    // A header that promises a track the file does not hold.
    const unsigned char cut[] = { 'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 1, 0,
                                  1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 40 };
    ASSERT_TRUE (scratch.file ("cut.mid").replaceWithData (cut, sizeof (cut)));

    const std::pair<const char*, const char*> cases[] = {
        { "missing.mid", "cannot read" },
        { "text.mid", "is not a standard MIDI file" },
        { "cut.mid", "is not a standard MIDI file" },
    };
    for (const auto& [name, errorContains] : cases)
    {
        std::vector<render::TimedMidi> events;
        // missing.mid is never written, so its case tests a file that does not exist.
        const auto error = render::loadMidiFile (scratch.path (name), 48000.0, 48000, events);
        EXPECT_NE (error.find (errorContains), std::string::npos) << name << ": " << error;
    }
}
} // namespace

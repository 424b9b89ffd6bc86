#pragma once

// The offline renderer: runs a WAV file through KelvaneProcessor exactly as a host would,
// block by block, with parameter settings, a saved state and a MIDI file.
//
//     render IN.wav OUT.wav [--sr HZ] [--block N] [--set ID=VALUE]... [--state FILE]
//                           [--preset NAME] [--midi FILE.mid] [--tail SECONDS]

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KelvaneProcessor;

namespace render
{
constexpr double minRate = 22050.0, maxRate = 192000.0;
constexpr int defaultBlockSize = 512, maxBlockSize = 65536;
constexpr double maxTailSeconds = 600.0;

// One `--set ID=VALUE`; the value stays text until the parameter is known, because a
// choice parameter also takes the name of a choice.
struct Setting
{
    std::string id, value;
};

struct Options
{
    std::string input, output;
    std::optional<double> expectedRate;
    int blockSize = defaultBlockSize;
    std::vector<Setting> settings;
    std::string stateFile, midiFile;
    std::string preset; // a factory preset name, or the path of a preset file
    double tailSeconds = 0.0;
    bool showHelp = false;
};

// `error` is empty on success; otherwise one line naming what is wrong.
struct ParseResult
{
    Options options;
    std::string error;
};

std::string usage();

// Arguments without the program name.
ParseResult parseArguments (const std::vector<std::string>& args);

// Loads the state file and the preset (when given), then applies every setting in order, as a
// host would.
// Returns an error line, or an empty string.
std::string configureProcessor (KelvaneProcessor& processor, const Options& options);

// Loads a factory preset by name (letter case ignored) or a preset file by path.
std::string applyPreset (KelvaneProcessor& processor, const std::string& preset);

// Sets one parameter from plain units (clamped into range), or a choice by name.
std::string applySetting (KelvaneProcessor& processor, const Setting& setting);

// A MIDI event placed on the render's sample clock.
struct TimedMidi
{
    std::int64_t sample = 0;
    juce::MidiMessage message;
};

// Reads a standard MIDI file, merges its tracks and places every non-meta event at its
// sample position under the file's tempo map. Events at or after `lengthInSamples` are
// dropped: they would never reach a block. Returns an error line, or an empty string.
std::string loadMidiFile (const std::string& path, double sampleRate, std::int64_t lengthInSamples,
                          std::vector<TimedMidi>& events);

// Hands out the events block by block. Blocks must be asked for in order and without gaps;
// each event lands in the block that contains its sample, at its offset inside that block.
class MidiSchedule
{
public:
    explicit MidiSchedule (std::vector<TimedMidi> events);

    void fillBlock (std::int64_t blockStart, int numSamples, juce::MidiBuffer& out);

private:
    std::vector<TimedMidi> events;
    std::size_t next = 0;
};

// Runs the whole job. Returns an error line, or an empty string.
std::string renderFile (const Options& options);

// The program: parses, renders, reports. Exit status 0 on success, 2 on any error (one
// line on `err`).
int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
} // namespace render

/*
 * Turns command-line arguments into Options, then runs a WAV file through KelvaneProcessor offline
 * and reports the outcome. run calls parseArguments, which checks each option's text and range
 * through applyOption. renderFile then checks the input with openInput, fits the processor's buses
 * to the file's channel count, applies state, preset and settings through configureProcessor, and
 * hands MIDI events to processBlock through MidiSchedule. Audio goes through the processor in
 * fixed-size blocks into a temporary file that replaces the output only after every block is
 * written. Failures come back as one-line strings, empty on success; run prints them and exits
 * with status 2.
 */
#include "tools/render/Render.h"

#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace render
{
namespace
{
juce::String toJuce (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str());
}

std::string inQuotes (const std::string& s)
{
    return "'" + s + "'";
}

// Relative paths are taken from the working directory, as a shell user expects.
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (toJuce (path));
}

// Whole-string, finite numbers only: "12abc", " 5", "nan" and "inf" are refused.
std::optional<double> parseNumber (const std::string& text)
{
    // strtod skips leading whitespace on its own, so " 5" has to be refused here; trailing junk is
    // caught by the end pointer below.
    if (text.empty() || std::isspace (static_cast<unsigned char> (text.front())))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // strtod also reads exponents and hex forms, so "1e3" parses as 1000; ERANGE catches
    // magnitudes such as "1e999".
    const double value = std::strtod (text.c_str(), &end);
    // The end pointer must reach the string's end: for "12abc" it stops at 'a', so the text is
    // refused.
    if (end != text.c_str() + text.size() || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<long long> parseWholeNumber (const std::string& text)
{
    if (text.empty() || std::isspace (static_cast<unsigned char> (text.front())))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // Base 10 only, so "0x10" leaves "x10" unread and is refused; "99999999999999999999" sets
    // ERANGE and is refused too.
    const long long value = std::strtoll (text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno == ERANGE)
        return std::nullopt;
    return value;
}

// Every known option takes a value; a name missing from this list is reported as unknown by
// parseArguments.
bool takesValue (const std::string& name)
{
    return name == "--sr" || name == "--block" || name == "--set" || name == "--state" || name == "--midi"
        || name == "--tail" || name == "--preset";
}

// Applies one option to `options`; returns an error line or an empty string.
std::string applyOption (const std::string& name, const std::string& value, Options& options)
{
    if (name == "--sr")
    {
        const auto rate = parseNumber (value);
        // The empty optional from a failed parse and an out-of-range number get the same error, so
        // "fast" and "8000" both report the allowed range.
        if (! rate || *rate < minRate || *rate > maxRate)
            return "--sr must be a sample rate from 22050 to 192000 Hz, got " + inQuotes (value);
        options.expectedRate = *rate;
    }
    else if (name == "--block")
    {
        const auto size = parseWholeNumber (value);
        if (! size || *size < 1 || *size > maxBlockSize)
            return "--block must be a whole number from 1 to 65536, got " + inQuotes (value);
        // After the 1..65536 check the value always fits in an int.
        options.blockSize = static_cast<int> (*size);
    }
    else if (name == "--tail")
    {
        const auto seconds = parseNumber (value);
        if (! seconds || *seconds < 0.0 || *seconds > maxTailSeconds)
            return "--tail must be a number of seconds from 0 to 600, got " + inQuotes (value);
        options.tailSeconds = *seconds;
    }
    else if (name == "--set")
    {
        const auto eq = value.find ('=');
        // The split is at the first '=': eq == 0 refuses "=220", eq + 1 == size refuses "freq=",
        // and "x=a=b" keeps "a=b" as the value.
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
            return "--set expects ID=VALUE, got " + inQuotes (value);
        options.settings.push_back ({ value.substr (0, eq), value.substr (eq + 1) });
    }
    else if (name == "--state")
    {
        options.stateFile = value;
    }
    else if (name == "--midi")
    {
        options.midiFile = value;
    }
    else if (name == "--preset")
    {
        options.preset = value;
    }
    return {};
}

// A parameter's choice names, for error texts.
std::string choiceList (const juce::AudioParameterChoice& choice)
{
    return choice.choices.joinIntoString (", ").toStdString();
}

struct InputCheck
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::string error;
};

InputCheck openInput (const Options& options)
{
    InputCheck result;
    const auto file = fileFromArgument (options.input);
    std::unique_ptr<juce::FileInputStream> stream;
    // A missing path or a directory leaves the stream null, which gives the same "cannot read"
    // error as a stream that fails to open.
    if (file.existsAsFile())
        stream = file.createInputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        result.error = "cannot read " + options.input;
        return result;
    }

    juce::WavAudioFormat wav;
    // The reader takes the released stream; with the flag set, the stream is also deleted if the
    // file is not recognised as WAV, so nothing leaks on either path.
    result.reader.reset (wav.createReaderFor (stream.release(), true));
    auto* reader = result.reader.get();
    if (reader == nullptr)
    {
        result.error = options.input + " is not a WAV file";
        return result;
    }

    // A header that claims more audio than the file holds (a cut-off recording, a damaged
    // file) would otherwise be rendered as silence padded to the claimed length.
    const auto claimedBytes =
        static_cast<double> (reader->lengthInSamples) * reader->numChannels * (reader->bitsPerSample / 8.0);
    // For example, 44100 stereo 16-bit frames claim 44100 * 2 * 2 = 176400 bytes; a file smaller
    // than that is refused. The whole file size, header included, is the bound, so the check only
    // catches files shorter than their data.
    if (claimedBytes > static_cast<double> (file.getSize()))
    {
        result.error = options.input + " is damaged: its header claims more audio than the file holds";
        return result;
    }

    if (reader->numChannels != 1 && reader->numChannels != 2)
    {
        result.error = options.input + " has " + std::to_string (reader->numChannels)
            + " channels; only mono and stereo files can be rendered";
        return result;
    }

    const double rate = reader->sampleRate;
    // Printed with no decimals, so 44100 reads "44100" in the messages below.
    const auto rateText = juce::String (rate, 0).toStdString();
    if (rate < minRate || rate > maxRate)
    {
        result.error = options.input + " is at " + rateText + " Hz; the rate must be from 22050 to 192000 Hz";
        return result;
    }
    // The rates must be exactly equal: a 44100 Hz file with --sr 48000 is refused.
    if (options.expectedRate && *options.expectedRate != rate)
    {
        result.error = options.input + " is at " + rateText + " Hz, not the "
            + juce::String (*options.expectedRate, 0).toStdString() + " Hz given by --sr";
        return result;
    }
    return result;
}
} // namespace

std::string usage()
{
    return "usage: render IN.wav OUT.wav [--sr HZ] [--block N] [--set ID=VALUE]... [--state FILE]\n"
           "                             [--preset NAME] [--midi FILE.mid] [--tail SECONDS]\n"
           "Runs IN.wav (mono or stereo, 22050..192000 Hz) through Kelvane and writes OUT.wav\n"
           "(32-bit float, same rate and channels, the input's length plus the tail).\n"
           "  --sr HZ          the rate IN.wav must have (nothing is resampled)\n"
           "  --block N        host block size, 1..65536 (default 512)\n"
           "  --set ID=VALUE   set a parameter in plain units, or a choice by index or name\n"
           "                   (e.g. --set freq=220 --set clip=HARD); applied in order\n"
           "  --state FILE     restore a saved plug-in state before any --set\n"
           "  --preset NAME    load a factory preset by name (e.g. \"SILO 47\") or a .kelvane\n"
           "                   preset file by path, after --state and before any --set\n"
           "  --midi FILE.mid  play a standard MIDI file into the plug-in\n"
           "  --tail SECONDS   append this much silent input, 0..600 (default 0)\n";
}

ParseResult parseArguments (const std::vector<std::string>& args)
{
    ParseResult result;
    auto& options = result.options;
    std::vector<std::string> positional;

    // Options and the two file names may appear in any order; positional arguments are collected
    // and checked only after the loop.
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "-h" || arg == "--help")
        {
            // Help returns at once, before the positional count is checked, so "render --help"
            // needs no files and later arguments are not examined.
            options.showHelp = true;
            return result;
        }

        // A lone "-" is taken as a file name, since only arguments longer than one character
        // starting with '-' are options.
        if (arg.size() > 1 && arg[0] == '-')
        {
            // Both "--block 64" and "--block=64".
            auto name = arg;
            std::optional<std::string> value;
            // Only "--" options are split at '='; "-x=1" stays whole and is reported as an unknown
            // option. "--set=clip=HARD" splits at the first '=' into "--set" and "clip=HARD".
            if (const auto eq = arg.find ('='); eq != std::string::npos && arg.rfind ("--", 0) == 0)
            {
                name = arg.substr (0, eq);
                value = arg.substr (eq + 1);
            }
            if (! takesValue (name))
            {
                result.error = "unknown option " + inQuotes (name) + " (see render --help)";
                return result;
            }
            if (! value)
            {
                if (i + 1 >= args.size())
                {
                    result.error = name + " needs a value";
                    return result;
                }
                // The next argument is taken as the value whatever it looks like, so "--tail -1"
                // reaches the range check rather than being read as an option.
                value = args[++i];
            }
            result.error = applyOption (name, *value, options);
            if (! result.error.empty())
                return result;
            continue;
        }

        positional.push_back (arg);
    }

    // With three or more positional arguments the third is the one named in the error.
    if (positional.size() > 2)
        result.error = "unexpected argument " + inQuotes (positional[2]) + " (see render --help)";
    else if (positional.size() < 2)
        result.error = "expected IN.wav and OUT.wav (see render --help)";
    else
    {
        options.input = positional[0];
        options.output = positional[1];
    }
    return result;
}

std::string applySetting (KelvaneProcessor& processor, const Setting& setting)
{
    auto* param = processor.apvts.getParameter (toJuce (setting.id));
    if (param == nullptr)
        return "--set: unknown parameter " + inQuotes (setting.id);

    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param);
    // A number is tried first, so for a choice parameter a numeric text is always an index, even
    // when a choice is named like a number.
    auto value = parseNumber (setting.value);
    if (! value && choice != nullptr)
    {
        // The name match ignores letter case: "hard" finds "HARD".
        const int index = choice->choices.indexOf (toJuce (setting.value), true);
        if (index >= 0)
            value = static_cast<double> (index);
    }
    if (! value)
    {
        const auto what = setting.id + "=" + setting.value;
        if (choice != nullptr)
            return "--set " + what + ": give a choice index or one of " + choiceList (*choice);
        return "--set " + what + ": the value must be a finite number";
    }

    const auto& range = param->getNormalisableRange();
    // The number is clamped into the parameter's plain range before conversion, so an out-of-range
    // value is set to the nearest end rather than refused; for a choice parameter, whose range is
    // its indices, the same clamp applies.
    const auto plain = juce::jlimit (range.start, range.end, static_cast<float> (*value));
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
    return {};
}

std::string configureProcessor (KelvaneProcessor& processor, const Options& options)
{
    if (! options.stateFile.empty())
    {
        const auto file = fileFromArgument (options.stateFile);
        juce::MemoryBlock data;
        // existsAsFile is false for a directory, so a directory is reported as unreadable.
        if (! file.existsAsFile() || ! file.loadFileAsData (data))
            return "cannot read " + options.stateFile;

        // The processor ignores a block it cannot decode; here that is a user's mistake
        // worth reporting rather than a silent render with default settings.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize()));
        // The decoded XML root must carry the same tag as the processor's parameter tree state
        // (letter case ignored); anything else is refused before setStateInformation sees it.
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (processor.apvts.state.getType().toString()))
            return options.stateFile + " is not a saved Kelvane state";

        processor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    }

    // The order state, then preset, then settings lets a preset override the restored state and
    // each --set override both.
    if (! options.preset.empty())
        if (auto error = applyPreset (processor, options.preset); ! error.empty())
            return error;

    for (const auto& setting : options.settings)
        if (auto error = applySetting (processor, setting); ! error.empty())
            return error;
    return {};
}

std::string applyPreset (KelvaneProcessor& processor, const std::string& preset)
{
    // Only the factory-name comparison trims spaces; when no factory name matches, the untrimmed
    // text is used as a file path.
    const auto name = juce::String (juce::CharPointer_UTF8 (preset.c_str()));
    const auto factory = KelvaneProcessor::factoryPresetNames();
    for (int i = 0; i < factory.size(); ++i)
        if (factory[i].equalsIgnoreCase (name.trim()))
        {
            processor.loadFactoryPreset (i);
            return {};
        }

    // Any text that names no factory preset is tried as a path relative to the working directory.
    if (! processor.loadPresetFile (fileFromArgument (preset)))
        return "no factory preset and no readable preset file named " + inQuotes (preset);
    return {};
}

std::string loadMidiFile (const std::string& path, double sampleRate, std::int64_t lengthInSamples,
                          std::vector<TimedMidi>& events)
{
    // The vector is cleared first, so on any error the caller is left with no events.
    events.clear();
    const auto file = fileFromArgument (path);
    std::unique_ptr<juce::FileInputStream> stream;
    if (file.existsAsFile())
        stream = file.createInputStream();
    if (stream == nullptr || stream->failedToOpen())
        return "cannot read " + path;

    // No note-offs are invented for notes the file leaves hanging: the file is played as written.
    juce::MidiFile midi;
    if (! midi.readFrom (*stream, false) || midi.getTimeFormat() == 0)
        return path + " is not a standard MIDI file";
    // Timestamps change from ticks to seconds under the file's tempo changes, so the sample
    // position below is seconds times the rate: 0.5 s at 44100 Hz gives sample 22050.
    midi.convertTimestampTicksToSeconds();

    // All tracks are appended one after another here; MidiSchedule's stable sort then orders the
    // events by sample, keeping this order among events at the same sample.
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& message = holder->message;
            if (message.isMetaEvent())
                continue; // tempo, names and markers are file bookkeeping, not MIDI input
            const double position = std::round (message.getTimeStamp() * sampleRate);
            // The negated form also drops a NaN position; events at or past the render's length
            // are dropped, while events inside the tail are kept.
            if (! (position >= 0.0) || position >= static_cast<double> (lengthInSamples))
                continue;
            events.push_back ({ static_cast<std::int64_t> (position), message });
        }
    }
    return {};
}

MidiSchedule::MidiSchedule (std::vector<TimedMidi> eventsToPlay)
    : events (std::move (eventsToPlay))
{
    // Stable, so events at one sample keep their file order (a note-off before the next note-on).
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });
}

void MidiSchedule::fillBlock (std::int64_t blockStart, int numSamples, juce::MidiBuffer& out)
{
    // Events before the block start are skipped without being sent; with blocks asked for in order
    // and without gaps this only passes events already handed out.
    while (next < events.size() && events[next].sample < blockStart)
        ++next;
    // The range is half-open: with 512-sample blocks, the block at 1024 takes samples 1024..1535
    // at offsets 0..511, and `next` stays at the first event of the following block.
    for (; next < events.size() && events[next].sample < blockStart + numSamples; ++next)
        out.addEvent (events[next].message, static_cast<int> (events[next].sample - blockStart));
}

std::string renderFile (const Options& options)
{
    auto input = openInput (options);
    if (! input.error.empty())
        return input.error;
    auto& reader = *input.reader;

    const double rate = reader.sampleRate;
    const int numChannels = static_cast<int> (reader.numChannels);
    const std::int64_t inputLength = reader.lengthInSamples;
    // The tail is rounded to whole samples: 1.5 s at 48000 Hz adds 72000 samples.
    const std::int64_t totalLength = inputLength + std::llround (options.tailSeconds * rate);

    auto processor = std::make_unique<KelvaneProcessor>();
    // Input and output buses both match the file's channel count, so the output has as many
    // channels as the input.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor->setBusesLayout (layout))
        return "the processor does not accept " + std::string (numChannels == 1 ? "mono" : "stereo") + " buses";

    // The processor is configured before prepareToPlay is called, so the state, preset and
    // settings are in place from the first block.
    if (auto error = configureProcessor (*processor, options); ! error.empty())
        return error;

    std::vector<TimedMidi> events;
    if (! options.midiFile.empty())
        if (auto error = loadMidiFile (options.midiFile, rate, totalLength, events); ! error.empty())
            return error;
    MidiSchedule schedule (std::move (events));

    // Written beside the target and moved into place at the end, so a failed render never
    // leaves a half-written file (and the output may safely be the input).
    const auto outFile = fileFromArgument (options.output);
    // The temporary file sits beside the target; on every early return its destructor removes it,
    // and the target is untouched.
    juce::TemporaryFile temp (outFile);
    auto stream = temp.getFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
        return "cannot write " + options.output;
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), rate, static_cast<unsigned int> (numChannels), 32, {}, 0));
    if (writer == nullptr)
        return "cannot write " + options.output;
    // The stream is released only after the writer has been created; had creation failed, the
    // unique_ptr would still own and close it.
    stream.release(); // the writer owns it now

    // Offline, as a host's export would: the processor may take its time per block.
    processor->setNonRealtime (true);
    // The rate and block size are stored before prepareToPlay, so the processor's own getters
    // already report them during preparation.
    processor->setRateAndBufferSizeDetails (rate, options.blockSize);
    processor->prepareToPlay (rate, options.blockSize);

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    bool written = true;
    // The loop stops at the first failed write, and `written` then makes the function report the
    // failure after cleanup.
    for (std::int64_t pos = 0; pos < totalLength && written; pos += buffer.getNumSamples())
    {
        // Only the last block is short: a total of 1000 samples with 512-sample blocks gives 512
        // then 488.
        const int n = static_cast<int> (std::min<std::int64_t> (options.blockSize, totalLength - pos));
        // The buffer is resized without reallocating, and cleared so the tail, and the part of the
        // last input block past the file's end, are silent.
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        if (pos < inputLength)
            reader.read (&buffer, 0, static_cast<int> (std::min<std::int64_t> (n, inputLength - pos)), pos, true, true);

        midi.clear();
        schedule.fillBlock (pos, n, midi);
        processor->processBlock (buffer, midi);
        written = writer->writeFromAudioSampleBuffer (buffer, 0, n);
    }
    processor->releaseResources();

    // Closing the writer finishes the WAV header before the file is moved into place; closing the
    // input first matters when the output is the input itself.
    writer.reset(); // completes the header
    input.reader.reset();
    if (! written || ! temp.overwriteTargetFileWithTemporary())
        return "cannot write " + options.output;
    return {};
}

int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Every failure is one line: file names with line breaks must not split it.
    const auto fail = [&err] (std::string message)
    {
        // Line breaks can come from file names or exception texts; replacing them keeps each
        // failure on one line.
        std::replace_if (
            message.begin(), message.end(), [] (char c) { return c == '\n' || c == '\r'; }, ' ');
        err << "render: " << message << std::endl;
        return 2;
    };

    const auto parsed = parseArguments (args);
    if (! parsed.error.empty())
        return fail (parsed.error);
    if (parsed.options.showHelp)
    {
        out << usage();
        return 0;
    }

    // Any standard exception thrown while rendering becomes the same one-line failure with status
    // 2 instead of ending the program.
    try
    {
        if (auto error = renderFile (parsed.options); ! error.empty())
            return fail (error);
    }
    catch (const std::exception& e)
    {
        return fail (e.what());
    }
    return 0;
}
} // namespace render

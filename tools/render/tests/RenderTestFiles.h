#pragma once

// Small files for the renderer's tests: a scratch folder, WAV and MIDI writers, a WAV reader.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace render::test
{
// A fresh folder per test, removed afterwards. Its name is unique, not merely unused, because
// test processes run side by side and would otherwise pick the same free name.
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("render_test_" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }
    std::string path (const char* name) const { return file (name).getFullPathName().toStdString(); }

private:
    juce::File folder;
};

// A deterministic, non-trivial signal: every sample differs, channels differ.
inline juce::AudioBuffer<float> noise (int channels, int samples, int seed = 7)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);
    return buffer;
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct WavContents
{
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> audio;
};

inline WavContents readWav (const juce::File& file)
{
    WavContents result;
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "not a readable WAV: " << file.getFullPathName();
        return result;
    }
    result.rate = reader->sampleRate;
    result.bits = static_cast<int> (reader->bitsPerSample);
    result.isFloat = reader->usesFloatingPointData;
    result.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
    return result;
}

// Events given as (tick, message); the first track holds the tempo map.
struct TickedEvent
{
    int tick;
    juce::MidiMessage message;
};

inline void writeMidi (const juce::File& file, int ticksPerQuarter, const std::vector<std::vector<TickedEvent>>& tracks)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    for (const auto& events : tracks)
    {
        juce::MidiMessageSequence track;
        for (const auto& e : events)
            track.addEvent (juce::MidiMessage (e.message, e.tick));
        track.updateMatchedPairs();
        midi.addTrack (track);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (midi.writeTo (out, 1));
}
} // namespace render::test

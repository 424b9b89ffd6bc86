#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>

// Every parameter's normalised value by id.
inline std::map<juce::String, float> normalisedValues (KelvaneProcessor& p)
{
    std::map<juce::String, float> v;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            v[r->getParameterID()] = r->getValue();
    return v;
}

// The state block a host would save.
inline juce::MemoryBlock stateOf (KelvaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A prepared processor driven the way a host drives it.
class ProcessorFixture : public ::testing::Test
{
protected:
    KelvaneProcessor p;
    double sampleRate = 48000.0;

    void prepare (double rate = 48000.0, int block = 512)
    {
        sampleRate = rate;
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    void SetUp() override { prepare(); }

    // Sets a parameter in its own units, as host automation would.
    void set (const juce::String& id, float plainValue)
    {
        auto* param = p.apvts.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    // Runs n samples of silence (or of the given buffer) with the given MIDI.
    void run (int n, juce::MidiBuffer midi = {}, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, n);
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    static juce::MidiBuffer noteOn (int note, int at = 0, int velocity = 100)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), at);
        return m;
    }
    static juce::MidiBuffer noteOff (int note, int at = 0)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOff (1, note), at);
        return m;
    }
};

// A play head reporting whatever the test sets.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<double> bpm, ppq;
    bool playing = false;
    bool present = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

#pragma once

// An invisible pad lying exactly over the response screen, on which the comb's 48
// voicing levels are drawn with the mouse: left to right runs 20 Hz to 20 kHz, the
// screen's 0 dB line is full level and its bottom edge silence. Each mouse event writes
// a straight line from the previous one, so a fast stroke leaves no gaps.

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/EngineParams.h"

#include <array>
#include <functional>

namespace kvui
{
class VoicingPad : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numLevels = kv::kVoicingPoints;
    using Levels = std::array<float, numLevels>; // level k belongs to 20 x 1000^(k/47) Hz

    VoicingPad();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // One drawing step at `p` (pad coordinates); `start` marks the first point of a stroke.
    void paintAt (juce::Point<float> p, bool start);

    std::function<Levels()> getLevels; // the comb's levels, fetched when a stroke starts
    std::function<void (const Levels&)> onChange; // after every change
    std::function<void()> onBegin, onEnd; // around each stroke
    Levels levels; // 0..1
    float lastBin = 0.0f, lastLevel = 1.0f; // previous pad position, in bins and level

    // The screen's plot area, which the pad shares: empty when the pad is narrower than
    // 28 or lower than 44.
    juce::Rectangle<float> plotArea() const;

private:
    bool stroking = false; // a stroke began on a pad with a plot, so its end is reported
};
} // namespace kvui

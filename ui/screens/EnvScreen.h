#pragma once

// The cyan envelope screen: the shown comb's ADSR drawn as a curve with three handles
// (peak: attack; knee: decay and sustain; end: release) that write the four parameters
// directly, each drag inside change gestures. A playhead follows the running envelope.

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/screens/ScopeFrame.h"

#include <functional>
#include <optional>

namespace kvui
{
class EnvScreen : public juce::Component, public juce::SettableTooltipClient
{
public:
    EnvScreen();
    ~EnvScreen() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    enum Handle
    {
        none = -1,
        peak = 0,
        knee = 1,
        end = 2
    };
    enum Param
    {
        attack = 0,
        decay = 1,
        sustain = 2,
        release = 3
    };

    std::function<float()> level; // the running envelope's level 0..1
    std::function<int()> stage; // the running stage, a kv::envelope::Stage code
    std::function<bool()> midiSeen; // false until the first MIDI note

    // Attack, decay, sustain and release of the shown comb; a null one reads as 0 and is
    // never written.
    juce::AudioProcessorParameter* params[4] {};

    int hoverHandle = none;
    int dragHandle = none;
    float dragStart[4] {};

    // The handles' positions for the current values: the peak, the knee, the start of the
    // release (the end of the sustain plateau) and the end of the release.
    struct Geometry
    {
        juce::Point<float> peak, knee, releaseStart, end;
    };

    ScopePlot plot() const { return { getWidth(), getHeight() }; }
    Geometry geometry() const;
    // Nothing is hit on a screen whose plot has no area, so no drag can divide by it.
    int handleAt (juce::Point<float> position) const;
    float value (int param) const;

    // Where the playhead's dot sits for the running envelope's stage and level; none while
    // the envelope is idle or its read-outs are not wired.
    std::optional<juce::Point<float>> playhead() const;

    // The title as painted: the values of the handle in hand or under the pointer,
    // "NO MIDI" before the first note, else "ENV".
    juce::String title() const;
    bool titleWarns() const;

private:
    void endGestures();

    // The parameters whose gestures the current drag opened: only they are written and
    // closed, even if the editor points the screen at another comb meanwhile.
    juce::AudioProcessorParameter* grabbed[4] {};
    ScopeTrace trace;
    ScopeLayer base, glass;
};
} // namespace kvui

#pragma once

// An n-position selector: a knob cap pointing at one of n labels spread over an arc
// above it. Dragged, clicked (near the cap: next position; elsewhere: the label pointed
// at) or scrolled; it writes its parameter itself, every change a gesture.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/controls/StepGesture.h"

namespace kvui
{
class SelectorKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    SelectorKnob (juce::RangedAudioParameter& parameter, const juce::StringArray& labels, juce::Colour colour);
    ~SelectorKnob() override;

    // Angle of label `i` of `n`, in radians clockwise from straight up: the labels span
    // -0.95..0.95.
    static float labelAngle (int i, int n);

    // The cap's pivot, the centre of the label arc.
    juce::Point<float> pivot() const;

    int getIndex() const noexcept { return index; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    const juce::StringArray labels;
    const juce::Colour colour;

private:
    int numPositions() const { return labels.size(); }
    int clickChoice (juce::Point<int> click) const;

    juce::ParameterAttachment attachment;
    int index = 0;
    StepGesture step;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectorKnob)
};
} // namespace kvui

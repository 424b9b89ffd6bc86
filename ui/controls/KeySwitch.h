#pragma once

// The three-position launch key that sets how wild GENERATE is (SAFE, ARMED, NUKE): a
// key whose centre turns to the chosen position under the three words. Dragged, clicked
// on a side or scrolled; it writes its parameter itself, every change a gesture.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/controls/StepGesture.h"

namespace kvui
{
class KeySwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numPositions = 3;

    explicit KeySwitch (juce::RangedAudioParameter& parameter);
    ~KeySwitch() override;

    // The position shown: 0 SAFE, 1 ARMED, 2 NUKE.
    int position() const;
    float getValue() const noexcept { return value; }
    float getLeverAngle() const noexcept { return leverAngle; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    juce::ParameterAttachment attachment;
    float leverAngle = 0.0f;
    float value = 1.0f;
    StepGesture step;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeySwitch)
};
} // namespace kvui

#pragma once

// A value field on the response screen (BEND, SPIRAL), bound to one parameter and
// changed by dragging up and down: 200 units of travel cross the whole range (2000 with
// Shift), a small dead zone catches zero on the way through, a double-click resets to 0.
// Every drag is one parameter gesture, so one undo step.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kvui
{
class CrtValue : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit CrtValue (const juce::String& labelText);
    ~CrtValue() override;

    // Binds the field to `p` (null unbinds it). Re-binding closes an open drag first, so
    // the old parameter never keeps an unfinished gesture.
    void setParameter (juce::RangedAudioParameter* p);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::String label;
    juce::RangedAudioParameter* parameter = nullptr; // not owned
    std::unique_ptr<juce::ParameterAttachment> attachment;
    float value = 0.0f; // the parameter's value in its own range, as last reported
    float dragValue = 0.0f; // the drag's running value, before the dead zone snaps it
    float lastY = 0.0f; // pointer y of the previous drag event
    bool dragging = false;

private:
    void endDrag();
};

// "BEND +25", "SPIRAL -100", "BEND 0": the label and the value in hundredths.
juce::String crtValueText (const juce::String& label, float value);

// A value field in a given state (`over`: the pointer is on it).
void drawCrtValue (juce::Graphics&, int w, int h, const juce::String& text, float value, bool over, bool dragging);
} // namespace kvui

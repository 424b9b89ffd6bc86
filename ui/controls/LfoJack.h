#pragma once

// The round socket from which a modulation source is dragged onto a knob: amber for the
// LFO, cyan for the envelope. It needs a drag-and-drop container among its parents.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
class LfoJack : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit LfoJack (bool isEnv);

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isEnv = false;

    // What a drag from each jack carries: a knob takes the source by it.
    static constexpr const char* lfoPayload = "KELVANE_LFO";
    static constexpr const char* envPayload = "KELVANE_ENV";

    // What the drag carries (one of the payloads) and the plug drawn under the pointer.
    juce::String dragDescription() const;
    juce::Image dragImage() const;
    juce::Colour inkColour() const;
};
} // namespace kvui

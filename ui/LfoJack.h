#pragma once

// The round socket from which a modulation source is dragged onto a knob: amber for the
// LFO, cyan for the envelope. It needs a drag-and-drop container among its parents.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
class LfoJack : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    explicit LfoJack (bool isEnv);

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isEnv = false;

    // What the drag carries ("KELVANE_ENV" or "KELVANE_LFO") and the plug drawn under the pointer.
    juce::String dragDescription() const;
    juce::Image dragImage() const;
    juce::Colour inkColour() const;
};
} // namespace kvui

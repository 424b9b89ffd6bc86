#pragma once

// The preset display: a green phosphor panel with the preset name, a second line
// (generation and seed) and two arrows stepping to the previous and next preset.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvui
{
class Lcd : public juce::Component, public juce::SettableTooltipClient
{
public:
    Lcd() = default;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Set the two lines, repainting only when they change.
    void setText (const juce::String&);
    void setSubText (const juce::String&);

    std::function<void()> onClick, onPrev, onNext;
    juce::String text; // first line
    juce::String subText; // second line
};
} // namespace kvui

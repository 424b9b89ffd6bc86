#pragma once

// A single indicator lamp (the high-voltage flash after GENERATE, the ARMED lamp). The
// frame loop writes `level` and repaints; the lamp never takes a click.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
class Led : public juce::Component
{
public:
    explicit Led (juce::Colour colourToUse);

    void paint (juce::Graphics&) override;

    juce::Colour colour;
    float level = 0.0f; // 0 dark .. 1 fully lit
};
} // namespace kvui

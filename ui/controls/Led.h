#pragma once

// A single indicator lamp (the high-voltage flash after GENERATE, the ARMED lamp). The
// frame loop writes `level` and repaints; the lamp never takes a click. Placed with
// setLampBounds, the component is larger than the lamp's box by the room its halo needs.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
class Led : public juce::Component
{
public:
    explicit Led (juce::Colour colourToUse);

    // Puts the lamp on `lamp`, its box in the parent (the lens is 0.42 of the box's
    // height), and grows the component around it until the whole halo fits.
    void setLampBounds (juce::Rectangle<int> lamp);
    juce::Rectangle<int> getLampBounds() const { return getBounds().reduced (room); }

    void paint (juce::Graphics&) override;

    // Sets the level, repainting only when it moved visibly (by more than 0.01).
    void setLevel (float newLevel);

    juce::Colour colour;
    float level = 0.0f; // 0 dark .. 1 fully lit

private:
    int room = 0; // pixels between the component's edge and the lamp's box
};
} // namespace kvui

#pragma once

// A component's own picture, kept at the device resolution of the window it shows in and
// copied there pixel for pixel: the framework's buffered image is sized by truncation and
// drawn scaled to fit, which resamples it on every paint at a scale such as 1.75.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
class DeviceCachedImage : public juce::CachedComponentImage
{
public:
    explicit DeviceCachedImage (juce::Component& owner);

    // Gives `component` a picture of this kind (it owns it).
    static void attachTo (juce::Component& component);

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>&) override;
    void releaseResources() override;

private:
    juce::Component& owner;
    juce::Image image;
    float scale = 0.0f;
    bool valid = false;
};
} // namespace kvui

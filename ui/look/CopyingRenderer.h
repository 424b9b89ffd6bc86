#pragma once

// The window's renderer. Every picture drawn into the window goes through the framework's
// per-pixel blend, even one whose pixels are all opaque: there the blend gives exactly the
// source pixel, so a row copy is the same picture for a fraction of the work. This renderer
// copies rows when a picture is opaque (an RGB picture, or an ARGB one marked opaque where it
// was made), lands on whole device pixels at full opacity and the clip is a list of
// rectangles; anything else goes to the framework's own drawing.

#include <juce_graphics/juce_graphics.h>

namespace kvui
{
class CopyingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawImage (const juce::Image&, const juce::AffineTransform&) override;

private:
    bool copyOpaque (const juce::Image&, const juce::AffineTransform&);
};

// Marks an ARGB picture whose every pixel has alpha 255 (true) or may not (false). The mark
// travels with the pixel data: whoever writes other pixels into a marked picture clears it.
void markOpaque (const juce::Image&, bool opaque = true);
bool isMarkedOpaque (const juce::Image&);
} // namespace kvui

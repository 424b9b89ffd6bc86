/*
 * Keeps a component's painting in an ARGB image sized to the device pixels it covers. It repaints
 * the image only when it is marked invalid or when the size or scale has changed. Each paint then
 * draws the image scaled by the inverse scale onto the device.
 */
#include "ui/look/DeviceCachedImage.h"

#include "ui/look/DevicePixels.h"

#include <cmath>

namespace kvui
{
DeviceCachedImage::DeviceCachedImage (juce::Component& c)
    : owner (c)
{
}

void DeviceCachedImage::attachTo (juce::Component& component)
{
    component.setCachedComponentImage (new DeviceCachedImage (component));
}

void DeviceCachedImage::paint (juce::Graphics& g)
{
    float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Zero, negative, NaN or infinite scales fall back to 1.
    if (! (s > 0.0f && std::isfinite (s)))
        s = 1.0f;

    // Rounded up, with at least one pixel: width 101 at scale 1.75 gives ceil(176.75) = 177.
    const int w = juce::jmax (1, (int) std::ceil ((float) owner.getWidth() * s));
    const int h = juce::jmax (1, (int) std::ceil ((float) owner.getHeight() * s));
    if (image.isNull() || image.getWidth() != w || image.getHeight() != h || ! sameDeviceScale (s, scale))
    {
        image = juce::Image (juce::Image::ARGB, w, h, true);
        scale = s;
        valid = false;
    }

    if (! valid)
    {
        image.clear (image.getBounds());
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (s));
        owner.paintEntireComponent (ig, true);
        valid = true;
    }

    const juce::Graphics::ScopedSaveState state (g);
    // The colour's alpha passes the component's own alpha on to the image draw.
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s), false);
}

bool DeviceCachedImage::invalidateAll()
{
    valid = false;
    return true;
}

bool DeviceCachedImage::invalidate (const juce::Rectangle<int>&)
{
    valid = false;
    return true;
}

void DeviceCachedImage::releaseResources()
{
    image = {};
    valid = false;
}
} // namespace kvui

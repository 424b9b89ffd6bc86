/*
 * Draws the embedded logo, recoloured, by rendering it once into a 256 x 256 ARGB image held in
 * function statics and rendering again only when the requested colour differs from the last one.
 */
#include "ui/look/Logo.h"

#include <BinaryData.h>

namespace kvui
{
void drawLogo (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    static juce::Image cache;
    static juce::Colour cachedColour;

    if (cache.isNull() || cachedColour != colour)
    {
        cache = juce::Image (juce::Image::ARGB, 256, 256, true);
        cachedColour = colour;

        int size = 0;
        // If the resource is missing or fails to parse, the cache stays a transparent image and
        // the draw below shows nothing.
        if (const auto* data = BinaryData::getNamedResource ("tova_logo_sphere_svg", size); data != nullptr && size > 0)
            if (auto logo = juce::Drawable::createFromImageData (data, (size_t) size))
            {
                logo->replaceColour (juce::Colours::white, colour);
                const auto bounds = logo->getDrawableBounds();
                auto placement = juce::AffineTransform();
                if (! bounds.isEmpty())
                {
                    // Fits the larger side to 256 and centres it: bounds of 512 x 256 give scale
                    // 0.5, with the centre moved to (128, 128).
                    const float scale = juce::jmin (256.0f / bounds.getWidth(), 256.0f / bounds.getHeight());
                    placement = juce::AffineTransform::translation (-bounds.getCentreX(), -bounds.getCentreY())
                                    .scaled (scale)
                                    .translated (128.0f, 128.0f);
                }
                juce::Graphics lg (cache);
                logo->draw (lg, 1.0f, placement);
            }
    }

    g.setOpacity (1.0f);
    g.drawImage (cache, area, juce::RectanglePlacement::centred);
}
} // namespace kvui

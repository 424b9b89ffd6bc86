/*
 * Draws opaque images by copying pixels when the software renderer would only blit them. drawImage
 * first tries copyOpaque, and anything it declines goes to the software renderer's drawImage.
 * copyOpaque needs an ARGB target and a rectangle-list clip, the fill at full opacity and a
 * translation-only transform. The image must be RGB or marked opaque. markOpaque and
 * isMarkedOpaque keep that mark in the image's property set.
 */
#include "ui/look/CopyingRenderer.h"

#include "ui/look/PixelLoops.h"

#include <cstring>

namespace kvui
{
namespace
{
const juce::Identifier opaqueMark { "kvuiOpaque" };

using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using SavedStateBase = juce::RenderingHelpers::SavedStateBase<SavedState>;
using RectangleClip = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

// An RGB row onto ARGB: the framework's blend of an RGB pixel is a plain set with alpha 255.
KVUI_LOOP_BODY void rgbRowBody (juce::uint32* __restrict d, const juce::uint8* __restrict s, int n)
{
    // Each RGB pixel is three bytes, read through PixelRGB's channel indices rather than a fixed
    // byte order.
    for (int x = 0; x < n; ++x, s += 3)
        d[x] = 0xff000000u | ((juce::uint32) s[juce::PixelRGB::indexR] << 16)
            | ((juce::uint32) s[juce::PixelRGB::indexG] << 8) | (juce::uint32) s[juce::PixelRGB::indexB];
}
KVUI_PIXEL_BUILDS (rgbRow, (juce::uint32* __restrict d, const juce::uint8* __restrict s, int n), (d, s, n))
} // namespace

void markOpaque (const juce::Image& image, bool opaque)
{
    // An image without a property set is left unmarked.
    if (auto* properties = image.getProperties())
    {
        if (opaque)
            properties->set (opaqueMark, true);
        else
            properties->remove (opaqueMark);
    }
}

bool isMarkedOpaque (const juce::Image& image)
{
    const auto* properties = image.getProperties();
    return properties != nullptr && properties->contains (opaqueMark);
}

void CopyingRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    if (! copyOpaque (image, transform))
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
}

bool CopyingRenderer::copyOpaque (const juce::Image& source, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    // Any clip other than a rectangle list casts to null and falls back.
    const auto* clip = dynamic_cast<const RectangleClip*> (state.clip.get());
    const auto format = source.getFormat();
    // Only at full opacity: below it the framework blends single pixels at the opacity even
    // where it copies longer runs.
    if (clip == nullptr || state.fillType.colour.getAlpha() != 0xff || ! state.image.isValid()
        || state.image.getFormat() != juce::Image::ARGB || source.isNull()
        || ! (format == juce::Image::RGB || (format == juce::Image::ARGB && isMarkedOpaque (source))))
        return false;

    // Where the framework blits rather than resamples, and the same rounding to a pixel.
    const auto t = state.transform.getTransformWith (transform);
    // Only translations within 0.002 pass; any scale, rotation or shear falls back.
    if (! SavedStateBase::isOnlyTranslationAllowingError (t, 0.002f))
        return false;
    // The offset is kept in 1/256 pixel. Unless resampling is low quality, a fraction with bit 32,
    // 64 or 128 set falls back. For example, 10.1 px gives 2585, fraction 25, which passes and
    // rounds to (2585 + 128) >> 8 = 10.
    int tx = (int) (t.getTranslationX() * 256.0f);
    int ty = (int) (t.getTranslationY() * 256.0f);
    if (state.interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
        return false;
    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    const auto area =
        juce::Rectangle<int> (tx, ty, source.getWidth(), source.getHeight()).getIntersection (state.image.getBounds());
    // Returns true with nothing drawn when the image lies wholly off the target, so the fallback
    // draws nothing either.
    if (area.isEmpty())
        return true;

    juce::Image::BitmapData out (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    // Each clip rectangle is cut to the image's area, and each row's source is offset by the
    // rounded translation.
    for (const auto& piece : clip->clip)
    {
        const auto r = piece.getIntersection (area);
        for (int y = r.getY(); y < r.getBottom(); ++y)
        {
            auto* d = reinterpret_cast<juce::uint32*> (out.getPixelPointer (r.getX(), y));
            const auto* s = in.getPixelPointer (r.getX() - tx, y - ty);
            // ARGB rows are copied whole; RGB rows are widened with alpha 255 by rgbRow.
            if (format == juce::Image::ARGB)
                std::memcpy (d, s, (size_t) r.getWidth() * sizeof (juce::uint32));
            else
                rgbRow (d, s, r.getWidth());
        }
    }
    return true;
}
} // namespace kvui

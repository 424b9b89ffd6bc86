/*
 * Loads embedded fonts and images by resource name, each behind a function-local static so it is
 * decoded once. Font bytes first pass a structural check of the TrueType/OpenType table directory.
 * The red key cap is derived from the lit one pixel by pixel.
 */
#include "ui/look/Resources.h"

#include "BinaryData.h"

#include <cstdint>

namespace kvui
{
namespace
{
// Reads `bytes` bytes (at most 4) at p as a big-endian unsigned value: bytes 0x01 0x02 give
// 0x0102.
std::uint32_t bigEndian (const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The framework's font loader dereferences a face that FreeType refused, so bytes that
// are not a whole TrueType/OpenType font must never reach it: check the signature and
// that every table of the directory lies inside the data.
bool looksLikeWholeFont (const unsigned char* d, size_t size)
{
    // The 12-byte header holds the signature and the table count; shorter data is rejected.
    if (size < 12)
        return false;

    const auto tag = bigEndian (d, 4);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4f54544fu /* OTTO */)
        return false;

    // Counts and sums are 64-bit so 12 + 16 * numTables and offset + length cannot wrap around.
    const std::uint64_t numTables = bigEndian (d + 4, 2);
    // A table count of 3 needs at least 12 + 48 = 60 bytes before any record is read.
    if (numTables == 0 || 12 + 16 * numTables > size)
        return false;

    for (std::uint64_t i = 0; i < numTables; ++i)
    {
        const auto* record = d + 12 + 16 * i;
        // Each 16-byte record has its table's offset at byte 8 and its length at byte 12, both
        // measured from the start of the data.
        const std::uint64_t offset = bigEndian (record + 8, 4);
        const std::uint64_t length = bigEndian (record + 12, 4);

        if (offset + length > size)
            return false;
    }

    return true;
}
} // namespace

juce::Typeface::Ptr typefaceFromBytes (const void* data, size_t size)
{
    if (data == nullptr || ! looksLikeWholeFont (static_cast<const unsigned char*> (data), size))
        return nullptr;

    // The check above runs first so the loader only ever sees data that passed it.
    juce::Typeface::Ptr t = juce::Typeface::createSystemTypefaceFor (data, size);

    // A face without a name has no glyphs: treat it as missing so callers fall back.
    if (t == nullptr || t->getName().isEmpty())
        return nullptr;

    return t;
}

juce::Typeface::Ptr loadTypeface (const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);

    if (data == nullptr || size <= 0)
        return nullptr;

    return typefaceFromBytes (data, (size_t) size);
}

const juce::Typeface::Ptr& typefaceBold()
{
    // Loaded on the first call; a null result stays null for the process, so font() keeps using
    // the fallback.
    static const juce::Typeface::Ptr t = loadTypeface ("JetBrainsMonoBold_ttf");
    return t;
}

const juce::Typeface::Ptr& typefaceMedium()
{
    static const juce::Typeface::Ptr t = loadTypeface ("JetBrainsMonoMedium_ttf");
    return t;
}

juce::Font font (float height, bool bold)
{
    const auto& t = bold ? typefaceBold() : typefaceMedium();

    if (t != nullptr)
        return juce::Font (t).withHeight (height);

    // Falls back to the default sans-serif name with a style string matching `bold`.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
}

juce::Image loadImage (const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}

const juce::Image& background()
{
    static const juce::Image img = loadImage ("bg_comb_jpg");
    return img;
}

const juce::Image& knobCap()
{
    static const juce::Image img = loadImage ("knob_comb_png");
    return img;
}

const juce::Image& keySwitchImage()
{
    static const juce::Image img = loadImage ("keyswitch_png");
    return img;
}

const juce::Image& specimenSprite()
{
    static const juce::Image img = loadImage ("specimen_comb_png");
    return img;
}

const juce::Image& launchImage (int index)
{
    static const juce::Image imgs[3] { loadImage ("launch_closed_png"), loadImage ("launch_open_png"),
                                       loadImage ("launch_pressed_png") };
    // Out-of-range indices are clamped: -3 gives the closed cover, 7 the pressed button.
    return imgs[juce::jlimit (0, 2, index)];
}

juce::Image redKeyCapFrom (const juce::Image& litCap)
{
    if (! litCap.isValid())
        return {};

    const int w = litCap.getWidth();
    const int h = litCap.getHeight();

    // A fresh image: the source may be shared with the image cache and must stay as it is.
    juce::Image out (juce::Image::ARGB, w, h, false);
    const juce::Image::BitmapData src (litCap, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto c = src.getPixelColour (x, y); // non-premultiplied
            const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
            // Value and saturation as in HSV: r=200, g=100, b=50 gives v = 200/255 ≈ 0.78 and s =
            // 150/200 = 0.75.
            const int hi = juce::jmax (r, g, b);
            const int lo = juce::jmin (r, g, b);
            const float v = (float) hi / 255.0f;
            const float s = hi > 0 ? (float) (hi - lo) / (float) hi : 0.0f;

            // The hue is fixed and the brightness scaled by 0.92: the example becomes saturation
            // min(1, 0.825) = 0.825 and value about 0.72, keeping the source alpha.
            const auto recoloured =
                juce::Colour::fromHSV (0.995f, juce::jmin (1.0f, 1.1f * s), 0.92f * v, c.getFloatAlpha());
            dst.setPixelColour (x, y, recoloured); // stored premultiplied
        }
    }

    return out;
}

const juce::Image& keyImage (bool lit, bool red)
{
    static const juce::Image grey = loadImage ("key_grey_png");
    static const juce::Image on = loadImage ("key_lit_png");
    // Initialised after `on`, so the lit cap is already loaded; a missing lit cap yields a null
    // red cap.
    static const juce::Image onRed = redKeyCapFrom (on);

    if (! lit)
        return grey;

    return red ? onRed : on;
}
} // namespace kvui

/*
 * Checks a renderer that copies picture pixels into the target instead of blending them. Its
 * output must equal juce's LowLevelGraphicsSoftwareRenderer byte for byte, under every pixel
 * target the processor runs. A table of cases fixes where the copy path is taken: opaque pictures
 * at whole-pixel placements, full opacity and rectangle-list clips. A translucent picture wrongly
 * marked opaque exposes the path, since copying it shows where blending would not. A second test
 * covers the opaque mark itself, which follows the shared pixel data and can be cleared.
 */
#include "ui/look/CopyingRenderer.h"

#include "tests/support/EachPixelTarget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// A picture of varied colours: alpha 255 everywhere when `opaque`, else varied alphas with
// fully clear stretches (premultiplied). RGB pictures are opaque by their format.
juce::Image picture (juce::Image::PixelFormat format, int w, int h, bool opaque, int seed)
{
    juce::Image img (format, w, h, true);
    juce::Random r (seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Clear stretches come from (x / 5 + y) % 4: for example, on row 0, columns 0–4 are
            // clear and columns 5–9 get random alphas; the pattern shifts one step per row.
            const auto alpha = opaque ? 255 : ((x / 5 + y) % 4 == 0 ? 0 : r.nextInt (256));
            img.setPixelAt (x, y,
                            juce::Colour ((juce::uint8) r.nextInt (256), (juce::uint8) r.nextInt (256),
                                          (juce::uint8) r.nextInt (256), (juce::uint8) alpha));
        }
    return img;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Compares raw bytes row by row, only width times stride, so padding at the ends of rows is
    // ignored. Only a's size is read, so b must have the same size and format.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (da.width * da.pixelStride)) != 0)
            return false;
    return true;
}

// rgb is an RGB-format picture; markedOpaque is ARGB with full alpha and the opaque mark;
// translucent is ARGB with varied alpha and no mark.
enum class Source
{
    rgb,
    markedOpaque,
    translucent,
};

struct Case
{
    const char* name;
    Source source;
    juce::AffineTransform transform;
    juce::Graphics::ResamplingQuality quality;
    float opacity;
    // The state of the context before drawing: clips, transforms.
    std::function<void (juce::Graphics&)> prepare;
    bool copies; // the copy path is expected to take it
};

void none (juce::Graphics&) {}

// Draws the case's picture into a copy of `window` (ARGB, a varied picture already there,
// as the window holds whatever was painted before) through `context`, as the window's
// repaint does: an origin and a list of rectangles as the initial clip.
template <typename Renderer>
juce::Image drawn (const juce::Image& window, const Case& c, const juce::Image& source)
{
    auto out = window.createCopy();
    juce::RectangleList<int> regions;
    regions.add ({ 3, 2, 60, 30 });
    regions.add ({ 20, 40, 70, 25 });
    regions.add ({ 85, 5, 10, 10 });
    // The origin (-2, -1) shifts drawing up and to the left, so a translation of (5, 4) lands at
    // (3, 3). The three rectangles make a clip that is not a single rectangle.
    Renderer context (out, { -2, -1 }, regions);
    juce::Graphics g (context);
    // The context is prepared first, so clips and transforms are in place before quality, opacity
    // and the draw.
    c.prepare (g);
    g.setImageResamplingQuality (c.quality);
    g.setOpacity (c.opacity);
    g.drawImageTransformed (source, c.transform);
    return out;
}
} // namespace

TEST (CopyingRenderer, GivesTheFrameworksPixelsAndCopiesOnlyOpaquePicturesOnWholePixels)
{
    using Q = juce::Graphics;
    using T = juce::AffineTransform;
    const auto scaled = [] (float s) { return [s] (juce::Graphics& g) { g.addTransform (T::scale (s)); }; };
    const auto excluded = [] (juce::Graphics& g) { g.excludeClipRegion ({ 30, 10, 12, 40 }); };
    const auto rounded = [] (juce::Graphics& g)
    {
        juce::Path p;
        p.addRoundedRectangle (4.0f, 4.0f, 80.0f, 50.0f, 9.0f);
        // A path clip turns the clip into an edge table, which the table expects to keep off the
        // copy path.
        g.reduceClipRegion (p);
    };
    const auto inParent = [] (juce::Graphics& g)
    {
        g.setOrigin ({ 7, 3 });
        g.reduceClipRegion (0, 0, 50, 40);
    };

    // The 1.75 case nets to identity, because the device scale and the picture's 1/1.75 scale
    // cancel. Low quality rounds fractional offsets and still copies; medium quality resamples
    // them and blends.
    const Case cases[] = {
        { "RGB at an integer place", Source::rgb, T::translation (5.0f, 4.0f), Q::mediumResamplingQuality, 1.0f, none,
          true },
        { "marked opaque at an integer place", Source::markedOpaque, T::translation (5.0f, 4.0f),
          Q::mediumResamplingQuality, 1.0f, none, true },
        { "translucent, not marked", Source::translucent, T::translation (5.0f, 4.0f), Q::mediumResamplingQuality, 1.0f,
          none, false },
        { "marked, past the window's edges", Source::markedOpaque, T::translation (-9.0f, -6.0f),
          Q::lowResamplingQuality, 1.0f, none, true },
        { "marked, a rectangle excluded", Source::markedOpaque, T::translation (1.0f, 2.0f), Q::lowResamplingQuality,
          1.0f, excluded, true },
        { "marked, in a child's origin and clip", Source::markedOpaque, T::translation (2.0f, 1.0f),
          Q::lowResamplingQuality, 1.0f, inParent, true },
        { "marked, a third of a pixel off, low quality (rounded)", Source::markedOpaque, T::translation (5.3f, 4.6f),
          Q::lowResamplingQuality, 1.0f, none, true },
        { "RGB, half a pixel off, low quality (rounded)", Source::rgb, T::translation (5.5f, 3.5f),
          Q::lowResamplingQuality, 1.0f, none, true },
        { "marked, a third of a pixel off, medium quality (resampled)", Source::markedOpaque,
          T::translation (5.3f, 4.6f), Q::mediumResamplingQuality, 1.0f, none, false },
        { "marked, a device scale undone by the picture's (1.75)", Source::markedOpaque,
          T::scale (1.0f / 1.75f).translated (3.0f, 2.0f), Q::lowResamplingQuality, 1.0f, scaled (1.75f), true },
        { "marked, nearly unscaled (within the framework's tolerance)", Source::markedOpaque,
          T::scale (1.0008f).translated (4.0f, 3.0f), Q::lowResamplingQuality, 1.0f, none, true },
        { "marked, scaled up (resampled)", Source::markedOpaque, T::scale (1.5f).translated (4.0f, 3.0f),
          Q::lowResamplingQuality, 1.0f, none, false },
        { "marked, at 0.995 opacity (the framework blends lone pixels)", Source::markedOpaque,
          T::translation (5.0f, 4.0f), Q::lowResamplingQuality, 0.995f, none, false },
        { "marked, at half opacity", Source::markedOpaque, T::translation (5.0f, 4.0f), Q::lowResamplingQuality, 0.5f,
          none, false },
        { "marked, in a rounded clip (edge table)", Source::markedOpaque, T::translation (5.0f, 4.0f),
          Q::lowResamplingQuality, 1.0f, rounded, false },
    };

    // A varied, partly clear window makes any difference between copying and blending visible.
    const auto window = picture (juce::Image::ARGB, 96, 70, false, 11);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool rgb = c.source == Source::rgb;
        const bool opaque = rgb || c.source == Source::markedOpaque;
        const auto source = picture (rgb ? juce::Image::RGB : juce::Image::ARGB, 64, 48, opaque, 5);
        // The second argument sets or clears the mark; RGB sources stay unmarked, being opaque by
        // format.
        kvui::markOpaque (source, c.source == Source::markedOpaque);

        // With the copying loops of every target the processor runs.
        const auto expected = drawn<juce::LowLevelGraphicsSoftwareRenderer> (window, c, source);
        EachPixelTarget each;
        for (const auto t : each.targets)
        {
            // Selects the pixel target, so the copy loops of each target are compared against the
            // same reference.
            kvui::pixels::use (t);
            EXPECT_TRUE (samePixels (drawn<kvui::CopyingRenderer> (window, c, source), expected))
                << "target " << (int) t;
        }

        // The path taken: a translucent picture marked opaque by mistake is copied, not
        // blended, exactly where the copy path is taken.
        const auto wrong = picture (juce::Image::ARGB, 64, 48, false, 5);
        // Marked opaque unless the case is the translucent one; if the renderer copies,
        // translucent alphas overwrite the window and the pixels differ from the reference.
        kvui::markOpaque (wrong, c.source != Source::translucent);
        const bool copied = ! samePixels (drawn<kvui::CopyingRenderer> (window, c, wrong),
                                          drawn<juce::LowLevelGraphicsSoftwareRenderer> (window, c, wrong));
        EXPECT_EQ (copied, c.copies);
    }
}

TEST (CopyingRenderer, TheOpaqueMarkTravelsWithThePixelsAndCanBeCleared)
{
    juce::Image img (juce::Image::ARGB, 4, 4, true);
    EXPECT_FALSE (kvui::isMarkedOpaque (img));
    kvui::markOpaque (img);
    const auto shared = img; // the same pixel data
    EXPECT_TRUE (kvui::isMarkedOpaque (shared));
    // A copy has its own pixel data and so no mark.
    EXPECT_FALSE (kvui::isMarkedOpaque (img.createCopy()));
    // Clearing through the shared image clears it for img as well.
    kvui::markOpaque (shared, false);
    EXPECT_FALSE (kvui::isMarkedOpaque (img));
    EXPECT_FALSE (kvui::isMarkedOpaque (juce::Image()));
}

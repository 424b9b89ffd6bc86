// The tube's liquid layer composes by its own loops what the framework would draw from
// the same pieces: checked against the framework's own drawing.

#include <gtest/gtest.h>

#include "ui/specimen/TubeLayer.h"
#include "SpecimenTestSupport.h"

#include <cmath>
#include <cstdint>
#include <vector>

using spectest::Argb;

namespace
{
// A premultiplied picture with a soft, many-coloured blob and a clear border of 4 pixels
// (so that edge smoothing of the framework and of the layer never differ).
juce::Image blob (int w, int h)
{
    // The gradient runs from an opaque colour at (4, 4) to a translucent one at the far corner,
    // with a third stop halfway, so the picture holds partly transparent premultiplied pixels as
    // well as opaque ones.
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    juce::ColourGradient fill (juce::Colour (0xffff3020u), 4.0f, 4.0f, juce::Colour (0x4020a0ffu), (float) w - 4.0f,
                               (float) h - 4.0f, false);
    fill.addColour (0.5, juce::Colour (0xc0f0ff40u));
    g.setGradientFill (fill);
    // The ellipse is inset 4 pixels on every side, which keeps that border fully clear.
    g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f, (float) w - 8.0f, (float) h - 8.0f));
    g.setColour (juce::Colour (0x80000000u));
    // Six half-transparent dark lines add hard edges across the blob; line i starts 7·i pixels
    // right of x = 6 at the top and ends 3·i pixels left of w − 6 at the bottom.
    for (int i = 0; i < 6; ++i)
        g.drawLine (6.0f + 7.0f * (float) i, 5.0f, (float) w - 6.0f - 3.0f * (float) i, (float) h - 6.0f, 1.5f);
    return img;
}

// Returns the largest single-channel difference over a's size, so b must be at least as large;
// `where` gets the first pixel, in row order, that reaches the largest difference, and is left
// untouched when the images are equal.
int maxDifference (const juce::Image& a, const juce::Image& b, juce::Point<int>* where = nullptr)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = spectest::storedPixel (a, x, y), q = spectest::storedPixel (b, x, y);
            const int d =
                juce::jmax (std::abs (p.a - q.a), std::abs (p.r - q.r), std::abs (p.g - q.g), std::abs (p.b - q.b));
            if (d > worst)
            {
                worst = d;
                if (where != nullptr)
                    *where = { x, y };
            }
        }
    return worst;
}

// Copies the layer's picture so that a result stays as it was when the same layer composes again,
// since tests compare results taken across several calls.
juce::Image composed (kvui::tubelayer::Layer& layer, const juce::Image& picture, const kvui::tubelayer::PictureMap& map,
                      juce::PixelARGB wash = {}, const juce::Image& overlay = {})
{
    layer.compose (picture, map, wash, overlay);
    return layer.picture().createCopy();
}
} // namespace

//==============================================================================
// Rotated, slightly scaled and moved by fractions of a pixel: bilinear sampling as the
// framework's medium resampling quality does it.
TEST (TubeLayer, SpecimenMatchesTheFrameworksTransformedDrawing)
{
    const auto picture = blob (61, 97);
    kvui::tubelayer::Layer layer;
    layer.setSize (90, 120);

    for (const float angle : { 0.0f, 0.03f, -0.021f })
    {
        SCOPED_TRACE (angle);
        // Scale first, then move, then rotate about (40, 100), so the rotation also swings the
        // moved picture.
        const auto pictureToLayer =
            juce::AffineTransform::scale (0.997f, 1.004f).translated (13.37f, 9.61f).rotated (angle, 40.0f, 100.0f);

        juce::Image reference (juce::Image::ARGB, 90, 120, true);
        {
            juce::Graphics g (reference);
            // Medium quality is the framework's bilinear sampling; the tolerance of 2 per channel
            // below covers rounding between the two paths.
            g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            g.drawImageTransformed (picture, pictureToLayer);
        }

        kvui::tubelayer::PictureMap map;
        // The layer is given the inverse map: for each layer pixel it looks up where that pixel
        // lies in the picture.
        map.layerToPicture = pictureToLayer.inverted();

        juce::Point<int> at;
        EXPECT_LE (maxDifference (composed (layer, picture, map), reference, &at), 2) << at.toString();

        // Skipping the clear parts of the picture changes nothing.
        kvui::tubelayer::RowSpans spans;
        // The spans live in this loop body and are handed over by pointer, so they must outlive
        // the compose call that reads them.
        kvui::tubelayer::findRowSpans (picture, spans);
        map.rowSpans = &spans;
        EXPECT_LE (maxDifference (composed (layer, picture, map), reference, &at), 2) << at.toString();
    }
}

// Wash, bubbles and overlay are laid over the specimen exactly as the framework blends.
TEST (TubeLayer, LayersComposeInOrderWithTheFrameworksRounding)
{
    const auto picture = blob (40, 30);
    const juce::Colour wash (0x55eaffb0u);
    // A 50×3 glass strip; overlayRow keeps one row of it, tinted, as the last check of this test
    // shows.
    juce::Image glass (juce::Image::ARGB, 50, 3, true);
    {
        juce::Graphics g (glass);
        juce::ColourGradient sheen (juce::Colours::transparentWhite, 5.0f, 0.0f, juce::Colour (0x24000000u), 45.0f,
                                    0.0f, false);
        sheen.addColour (0.3, juce::Colour (0x1affffffu));
        g.setGradientFill (sheen);
        g.fillAll();
    }
    const juce::Colour tint (0x12d4ff3au);
    juce::Image overlay;
    kvui::tubelayer::overlayRow (glass, tint, overlay);
    ASSERT_EQ (overlay.getWidth(), 50);

    const juce::Image dot = []
    {
        juce::Image d (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (d);
        g.setColour (juce::Colour (0xa0f6ffd0u));
        g.fillEllipse (1.0f, 1.0f, 6.0f, 6.0f);
        return d;
    }();

    kvui::tubelayer::Layer layer;
    layer.setSize (50, 40);
    kvui::tubelayer::PictureMap map;
    // Layer pixel (5, 4) reads picture pixel (0, 0), matching drawImageAt (picture, 5, 4) in the
    // reference.
    map.layerToPicture = juce::AffineTransform::translation (-5.0f, -4.0f);
    // The 8×8 dot is centred on (20, 20), so its corner lands on (16, 16), where the reference
    // draws it.
    layer.stamp (dot, { 20.0f, 20.0f }, 1.0f, 1.0f); // whole pixels: an exact copy
    // The reference fixes the order: picture, then the wash over everything, then the dot, then
    // the overlay row.
    const auto got = composed (layer, picture, map, wash.getPixelARGB(), overlay);

    juce::Image reference (juce::Image::ARGB, 50, 40, true);
    {
        juce::Graphics g (reference);
        g.drawImageAt (picture, 5, 4);
        g.setColour (wash);
        g.fillAll();
        g.setOpacity (1.0f); // pictures are drawn opaque, not at the wash's alpha
        g.drawImageAt (dot, 16, 16);
        // The single overlay row is drawn on each of the 40 rows, so the layer must repeat it down
        // its whole height.
        for (int y = 0; y < 40; ++y)
            g.drawImageAt (overlay, 0, y);
    }
    juce::Point<int> at;
    EXPECT_LE (maxDifference (got, reference, &at), 1)
        << at.toString() << " " << spectest::storedPixel (got, at.x, at.y) << " vs "
        << spectest::storedPixel (reference, at.x, at.y);

    // The bubble buffer is clear again: the next composition has no dot.
    const auto next = composed (layer, picture, map, wash.getPixelARGB(), overlay);
    // (20, 20) was under the dot; a differing pixel there shows the stamp did not survive the
    // previous composition.
    EXPECT_NE (spectest::storedPixel (next, 20, 20), spectest::storedPixel (got, 20, 20));

    // The overlay row is the tint over the glass's middle row.
    juce::Image tinted = glass.createCopy();
    {
        juce::Graphics g (tinted);
        g.setColour (tint);
        g.fillAll();
    }
    // Row 1 is the glass strip's middle row.
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ (spectest::storedPixel (overlay, x, 0), spectest::storedPixel (tinted, x, 1)) << x;
}

// A squashed bubble stamped at a fraction of a pixel: the framework's scaled drawing.
TEST (TubeLayer, StampMatchesTheFrameworksScaledDrawing)
{
    juce::Image sprite (juce::Image::ARGB, 14, 14, true);
    {
        juce::Graphics g (sprite);
        g.setColour (juce::Colour (0x60eaffb0u));
        g.fillEllipse (3.0f, 3.0f, 8.0f, 8.0f);
        g.setColour (juce::Colour (0xccffffffu));
        g.fillEllipse (5.0f, 4.0f, 2.5f, 2.0f);
    }

    kvui::tubelayer::Layer layer;
    layer.setSize (40, 40);
    const float k = 1.11f;
    // A scale of k horizontally and 1/k vertically widens the sprite and flattens it by the same
    // factor, at a centre off the pixel grid.
    layer.stamp (sprite, { 17.3f, 21.8f }, k, 1.0f / k);
    // With an empty picture and map, only the stamped sprite shows.
    const auto got = composed (layer, {}, {});

    juce::Image reference (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (reference);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (
            sprite, juce::AffineTransform::translation (-7.0f, -7.0f).scaled (k, 1.0f / k).translated (17.3f, 21.8f));
    }
    EXPECT_LE (maxDifference (got, reference), 3);
}

namespace
{
// The stamp as a plain scalar loop: every pixel of the sprite's box takes the bilinear
// sample of its four texels (clear outside the sprite), in 1/256 weights rounded to the
// nearest, and goes over the buffer with the framework's rounding.
std::uint32_t lerp256 (std::uint32_t a, std::uint32_t b, std::uint32_t f)
{
    // Each byte channel is mixed as a·(256 − f) + b·f, plus 128 to round to the nearest. With a =
    // 0, b = 255 and f = 128: (32640 + 128) >> 8 = 128. With f = 0, (a·256 + 128) >> 8 gives a
    // back exactly.
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const auto ca = (a >> shift) & 255u, cb = (b >> shift) & 255u;
        out |= ((ca * (256u - f) + cb * f + 128u) >> 8) << shift;
    }
    return out;
}

std::uint32_t over256 (std::uint32_t src, std::uint32_t dst)
{
    // The source alpha sets how much of the destination stays: alpha 0 keeps it whole (d·256 >> 8
    // = d), and alpha 255 keeps none. With alpha 128, a destination channel of 200 keeps 200·128
    // >> 8 = 100. Each sum is clamped at 255.
    const auto keep = 256u - (src >> 24);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= juce::jmin (255u, ((src >> shift) & 255u) + ((((dst >> shift) & 255u) * keep) >> 8)) << shift;
    return out;
}

void scalarStamp (std::vector<std::uint32_t>& buffer, int w, int h, const juce::Image& sprite,
                  juce::Point<float> centre, float scaleX, float scaleY)
{
    const juce::Image::BitmapData src (sprite, juce::Image::BitmapData::readOnly);
    // Texels outside the sprite read as clear, so samples at the edges blend opaque border texels
    // toward transparency.
    const auto texel = [&src] (int x, int y)
    {
        return x >= 0 && y >= 0 && x < src.width && y < src.height
            ? reinterpret_cast<const std::uint32_t*> (src.getLinePointer (y))[x]
            : 0u;
    };
    const float hw = (float) src.width * 0.5f, hh = (float) src.height * 0.5f;
    // The sprite's half extents, plus one pixel for the bilinear fringe; abs keeps the box right
    // for mirrored (negative) scales.
    const float rx = hw * std::abs (scaleX) + 1.0f, ry = hh * std::abs (scaleY) + 1.0f;
    // The box is clamped to the layer, so a centre far off the layer gives an empty range and
    // draws nothing.
    const int u0 = (int) juce::jlimit (0.0f, (float) w, std::floor (centre.x - rx));
    const int u1 = (int) juce::jlimit (0.0f, (float) w, std::ceil (centre.x + rx));
    const int v0 = (int) juce::jlimit (0.0f, (float) h, std::floor (centre.y - ry));
    const int v1 = (int) juce::jlimit (0.0f, (float) h, std::ceil (centre.y + ry));
    // The step per layer column, in 16.16 fixed point; a scale of 2 gives 32768, half a texel per
    // pixel, and a negative scale walks the sprite backwards.
    const auto stepX = (std::int32_t) std::lround (65536.0f / scaleX);
    // This maps the first pixel's centre into texel coordinates. With scale 1, centre x 21 and a
    // sprite 6 wide, u = 20 gives (20.5 − 21) + 3 − 0.5 = 2.0, which is texel 2 exactly.
    const float x0 = ((float) u0 + 0.5f - centre.x) / scaleX + hw - 0.5f;

    for (int v = v0; v < v1; ++v)
    {
        // Each row's y is worked out afresh from the float position, not stepped, then rounded to
        // 16.16.
        const auto y = (std::int32_t) std::lround ((((float) v + 0.5f - centre.y) / scaleY + hh - 0.5f) * 65536.0f);
        const int ty = y >> 16;
        // The arithmetic shift floors negative positions too. For y = 1.75 (114688), ty = 1 and
        // (114688 >> 8) & 255 = 192, a weight of 192/256.
        const auto fy = (std::uint32_t) (y >> 8) & 255u;
        // x restarts from the rounded x0 on every row, so stepping error builds up along a row
        // only.
        auto x = (std::int32_t) std::lround (x0 * 65536.0f);
        for (int u = u0; u < u1; ++u, x += stepX)
        {
            const int tx = x >> 16;
            const auto fx = (std::uint32_t) (x >> 8) & 255u;
            // Mixes horizontally on both rows first, then vertically, each with its own 1/256
            // rounding.
            const auto p = lerp256 (lerp256 (texel (tx, ty), texel (tx + 1, ty), fx),
                                    lerp256 (texel (tx, ty + 1), texel (tx + 1, ty + 1), fx), fy);
            auto& d = buffer[(size_t) (v * w + u)];
            // Blends over what is already in the buffer, so overlapping stamps stack in call
            // order.
            d = over256 (p, d);
        }
    }
}
} // namespace

// Stamps land byte for byte where the plain scalar loop puts them: sprites with opaque
// texels on their borders, squashed, stretched, mirrored, at fractions of a pixel, over
// one another and across the layer's edges.
TEST (TubeLayer, StampIsThePlainBilinearLoopByteForByte)
{
    const auto sprite = [] (int w, int h)
    {
        juce::Image img (juce::Image::ARGB, w, h, true);
        juce::Graphics g (img);
        g.setColour (juce::Colour (0x3090ffc0u));
        // Filling the whole rectangle sets every border texel, so the clear-outside rule of the
        // sampling is tested on opaque edges.
        g.fillRect (img.getBounds()); // every border texel set
        g.setColour (juce::Colour (0xe0f6ffd0u));
        g.fillEllipse (1.3f, 0.7f, (float) w - 2.5f, (float) h - 1.9f);
        g.setColour (juce::Colours::white);
        // Opaque white texels in two corners give the sharpest steps at the edges.
        g.fillRect (0, 0, 2, 1);
        g.fillRect (w - 1, h - 2, 1, 2);
        return img;
    };
    const juce::Image sprites[] = { sprite (6, 6), sprite (14, 14), sprite (23, 17) };

    const struct
    {
        float scaleX, scaleY;
    } scales[] = { { 1.0f, 1.0f },  { 1.12f, 1.0f / 1.12f }, { 0.88f, 1.0f / 0.88f }, { 2.3f, 1.7f },
                   { 0.4f, 0.35f }, { -1.3f, 1.1f },         { 1.05f, -0.9f } };
    // Whole and fractional centres, some near or past the layer's edges (x = −3.5, and near the
    // right and bottom), all stamped over one another.
    const juce::Point<float> centres[] = { { 20.3f, 17.8f }, { 21.0f, 18.0f }, { 1.2f, 2.6f },
                                           { 38.7f, 29.4f }, { -3.5f, 15.1f }, { 22.5f, 33.9f } };
    constexpr int w = 41, h = 31;

    for (const auto& s : scales)
        for (const auto& picture : sprites)
        {
            // A fresh layer for each scale and sprite: six stamps, then a single composition.
            kvui::tubelayer::Layer layer;
            layer.setSize (w, h);
            std::vector<std::uint32_t> expected ((size_t) (w * h), 0u);

            for (const auto& c : centres)
            {
                layer.stamp (picture, c, s.scaleX, s.scaleY);
                scalarStamp (expected, w, h, picture, c, s.scaleX, s.scaleY);
            }

            // Raw 32-bit words are compared for exact equality; expected holds texel words in the
            // same memory layout.
            const auto got = composed (layer, {}, {});
            const juce::Image::BitmapData d (got, juce::Image::BitmapData::readOnly);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    wrong += reinterpret_cast<const std::uint32_t*> (d.getLinePointer (y))[x]
                        != expected[(size_t) (y * w + x)];
            EXPECT_EQ (wrong, 0) << picture.getWidth() << "x" << picture.getHeight() << " at " << s.scaleX << ", "
                                 << s.scaleY;
        }
}

// Strips: each layer row takes the picture shifted by its own strip's offset.
TEST (TubeLayer, StripsShiftTheirRowsOnly)
{
    const auto picture = blob (60, 60);
    kvui::tubelayer::Layer layer;
    layer.setSize (80, 60);

    kvui::tubelayer::PictureMap plain;
    plain.layerToPicture = juce::AffineTransform::translation (-10.0f, 0.0f);
    const auto calm = composed (layer, picture, plain);

    kvui::tubelayer::PictureMap torn = plain;
    // A strip height of 6 puts row y in strip y / 6, so ten shifts cover all 60 rows.
    torn.stripRows = 6.0f;
    torn.shifts.assign (10, 0.0f);
    torn.shifts[3] = 5.0f; // rows 18..23 five columns to the right
    torn.shifts[7] = -2.0f; // rows 42..47 two to the left
    const auto got = composed (layer, picture, torn);

    for (int y = 0; y < 60; ++y)
    {
        const int strip = y / 6;
        const int shift = strip == 3 ? 5 : strip == 7 ? -2 : 0;
        // Rows that sample across a strip boundary mix both strips: skip them.
        if (y % 6 == 5 || y % 6 == 0)
            continue;
        // With shifts of at most 5 right and 2 left, x − shift stays between 3 and 73, inside the
        // layer.
        for (int x = 8; x < 72; ++x)
            ASSERT_EQ (spectest::storedPixel (got, x, y), spectest::storedPixel (calm, x - shift, y)) << x << ", " << y;
    }
}

TEST (TubeLayer, RowSpansMarkTheVisibleExtentOfEachRow)
{
    juce::Image img (juce::Image::ARGB, 10, 4, true);
    img.setPixelAt (3, 0, juce::Colours::red);
    img.setPixelAt (7, 0, juce::Colours::red);
    img.setPixelAt (0, 2, juce::Colours::white.withAlpha (0.1f));
    img.setPixelAt (9, 3, juce::Colours::white);

    kvui::tubelayer::RowSpans spans;
    kvui::tubelayer::findRowSpans (img, spans);
    ASSERT_EQ (spans.size(), 4u);
    // Row 0's visible pixels at 3 and 7 give one span from first to last; the clear pixels between
    // them do not split it.
    EXPECT_EQ (spans[0], std::make_pair ((std::int16_t) 3, (std::int16_t) 7));
    // A row with nothing visible is marked by an end before its start.
    EXPECT_LT (spans[1].second, spans[1].first) << "an empty row";
    // Even an alpha of 0.1 counts as visible.
    EXPECT_EQ (spans[2], std::make_pair ((std::int16_t) 0, (std::int16_t) 0));
    EXPECT_EQ (spans[3], std::make_pair ((std::int16_t) 9, (std::int16_t) 9));

    // An image without alpha yields no spans at all, and the four from before are cleared.
    kvui::tubelayer::findRowSpans (juce::Image (juce::Image::RGB, 4, 4, true), spans);
    EXPECT_TRUE (spans.empty());
}

// Broken maps and pictures leave a clean layer, never a crash.
TEST (TubeLayer, BadInputsComposeNothing)
{
    const auto picture = blob (20, 20);
    kvui::tubelayer::Layer layer;
    layer.setSize (30, 30);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    kvui::tubelayer::PictureMap broken;
    // The maps are: a NaN entry, a billionfold scale, strip shifts that are huge or NaN, a
    // collapse to a point, a far move with rotation, and a steep shear.
    broken.layerToPicture = juce::AffineTransform (nan, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    kvui::tubelayer::PictureMap huge;
    huge.layerToPicture = juce::AffineTransform::scale (1.0e9f);
    kvui::tubelayer::PictureMap wild;
    wild.stripRows = 2.0f;
    wild.shifts = { 0.0f, 1.0e30f, nan };
    kvui::tubelayer::PictureMap flat;
    flat.layerToPicture = juce::AffineTransform::scale (0.0f);
    kvui::tubelayer::PictureMap far;
    far.layerToPicture = juce::AffineTransform::translation (-1.0e9f, 3.0e9f).rotated (0.5f);
    kvui::tubelayer::PictureMap steep;
    steep.layerToPicture = juce::AffineTransform (1.0f, 0.0f, 0.0f, 1.0e6f, 1.0f, -5.0e5f);

    for (const auto* map : { &broken, &huge, &wild, &flat, &far, &steep })
    {
        const auto got = composed (layer, picture, *map);
        // Each map must compose without crashing and keep the layer's size.
        EXPECT_EQ (got.getWidth(), 30);
    }
    // A NaN map leaves the pixel clear.
    EXPECT_EQ (spectest::storedPixel (composed (layer, picture, broken), 10, 10), (Argb { 0, 0, 0, 0 }));
    // A picture without alpha composes nothing.
    EXPECT_EQ (spectest::storedPixel (composed (layer, juce::Image (juce::Image::RGB, 5, 5, true), {}), 2, 2),
               (Argb { 0, 0, 0, 0 }));

    // A zero scale, a NaN centre and a centre far off the layer must each leave (10, 10) clear.
    layer.stamp (picture, { 10.0f, 10.0f }, 0.0f, 1.0f);
    layer.stamp (picture, { nan, 10.0f }, 1.0f, 1.0f);
    layer.stamp (picture, { -1.0e9f, 1.0e9f }, 1.0f, 1.0f);
    EXPECT_EQ (spectest::storedPixel (composed (layer, {}, {}), 10, 10), (Argb { 0, 0, 0, 0 }));
}

#include "ui/screens/CrtFrame.h"

#include "ui/look/PixelLoops.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvui::crtframe
{
namespace
{
// A premultiplied pixel (0xAARRGGBB in a 32-bit word) scaled by k / 256, k in 0..256, to the
// nearest: the red/blue and alpha/green pairs each ride in one 32-bit multiply.
inline juce::uint32 scaled (juce::uint32 p, juce::uint32 k)
{
    const juce::uint32 rb = (((p & 0x00ff00ffu) * k + 0x00800080u) >> 8) & 0x00ff00ffu;
    const juce::uint32 ag = ((((p >> 8) & 0x00ff00ffu) * k + 0x00800080u) >> 8) & 0x00ff00ffu;
    return rb | (ag << 8);
}

// s over d, both premultiplied.
inline juce::uint32 overPixel (juce::uint32 d, juce::uint32 s)
{
    const juce::uint32 a = s >> 24;
    return s + scaled (d, 256u - a - (a >> 7)); // an opaque s leaves nothing of d
}

inline juce::uint32 opacityScale (float opacity)
{
    return (juce::uint32) juce::jlimit (0, 256, juce::roundToInt (opacity * 256.0f));
}

inline juce::uint32* row (juce::Image::BitmapData& data, int y)
{
    return reinterpret_cast<juce::uint32*> (data.getLinePointer (y));
}

inline const juce::uint32* row (const juce::Image::BitmapData& data, int y)
{
    return reinterpret_cast<const juce::uint32*> (data.getLinePointer (y));
}

bool usable (const juce::Image& image)
{
    return image.isValid() && image.getFormat() == juce::Image::ARGB;
}
} // namespace

void copy (juce::Image& frame, const juce::Image& source)
{
    if (! usable (frame) || ! usable (source) || frame.getBounds() != source.getBounds())
        return;

    juce::Image::BitmapData out (frame, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < out.height; ++y)
        std::memcpy (row (out, y), row (in, y), (size_t) out.width * sizeof (juce::uint32));
}

namespace
{
// 1 where the pixel's alpha is not `skipped`, 0 elsewhere. Not a template: clang's clones
// for several targets do not take one.
KVUI_PIXEL_LOOP void markUnless (std::uint8_t* __restrict marks, const juce::uint32* __restrict p, int n,
                                 juce::uint32 skipped)
{
    for (int x = 0; x < n; ++x)
        marks[x] = (std::uint8_t) ((p[x] >> 24) != skipped);
}

// The eight marks from `at` as one word (little-endian: the first mark in the lowest byte).
inline std::uint64_t eightMarks (const std::uint8_t* at)
{
    std::uint64_t word;
    std::memcpy (&word, at, sizeof (word));
    return word;
}

// The runs of a picture's pixels whose alpha is not `skipped`. A run ends before the first
// eight pixels in a row that have it (or the row's end). The marks are read eight at a
// time: a word of zeros is eight such pixels.
Coverage runsUnless (const juce::Image& image, juce::uint32 skipped)
{
    constexpr int bridge = 8;
    static_assert (bridge == sizeof (std::uint64_t));
    Coverage c;
    if (! usable (image))
        return c;

    c.width = image.getWidth();
    c.height = image.getHeight();
    c.firstRun.reserve ((size_t) c.height + 1);
    std::vector<std::uint8_t> marks ((size_t) c.width + bridge, 0); // zeros past the row's end
    const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < c.height; ++y)
    {
        c.firstRun.push_back ((int) c.runs.size());
        markUnless (marks.data(), row (in, y), c.width, skipped);
        for (int x = 0; x < c.width;)
        {
            if (const auto ahead = eightMarks (marks.data() + x); ahead == 0)
            {
                x += bridge;
                continue;
            }
            else
                x += __builtin_ctzll (ahead) / 8;

            const int start = x;
            int end = x + 1;
            // Past the last marked pixel of each window of eight that holds one.
            while (end < c.width)
            {
                const auto window = eightMarks (marks.data() + end);
                if (window == 0)
                    break;
                end += (63 - __builtin_clzll (window)) / 8 + 1;
            }
            c.runs.emplace_back (start, end);
            x = end;
        }
    }
    c.firstRun.push_back ((int) c.runs.size());
    return c;
}
} // namespace

Coverage Coverage::of (const juce::Image& image)
{
    return runsUnless (image, 0);
}

Coverage Coverage::notOpaque (const juce::Image& image)
{
    return runsUnless (image, 255);
}

bool Coverage::fits (const juce::Image& image) const
{
    return width == image.getWidth() && height == image.getHeight() && (int) firstRun.size() == height + 1;
}

void clear (juce::Image& image, const Coverage& drawn)
{
    if (! usable (image))
        return;
    if (! drawn.fits (image))
    {
        image.clear (image.getBounds());
        return;
    }

    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < drawn.height; ++y)
        for (int r = drawn.firstRun[(size_t) y]; r < drawn.firstRun[(size_t) y + 1]; ++r)
        {
            const auto [start, end] = drawn.runs[(size_t) r];
            std::memset (row (out, y) + start, 0, (size_t) (end - start) * sizeof (juce::uint32));
        }
}

namespace
{
KVUI_LOOP_BODY void overRowBody (juce::uint32* __restrict d, const juce::uint32* __restrict s, int n, juce::uint32 k)
{
    if (k == 256)
        for (int x = 0; x < n; ++x)
            d[x] = overPixel (d[x], s[x]);
    else
        for (int x = 0; x < n; ++x)
            d[x] = overPixel (d[x], scaled (s[x], k));
}
KVUI_PIXEL_BUILDS (overRow, (juce::uint32* __restrict d, const juce::uint32* __restrict s, int n, juce::uint32 k),
                   (d, s, n, k))

// `colour` (premultiplied) over a row, scaled by the coverage's alpha at every pixel.
KVUI_LOOP_BODY void bandRowBody (juce::uint32* __restrict d, const juce::uint32* __restrict c, int n,
                                 juce::uint32 colour)
{
    for (int x = 0; x < n; ++x)
    {
        // The outline's coverage (0..255) becomes a factor of 0..256.
        const juce::uint32 a = c[x] >> 24;
        d[x] = overPixel (d[x], scaled (colour, a + (a >> 7)));
    }
}
KVUI_PIXEL_BUILDS (bandRow, (juce::uint32* __restrict d, const juce::uint32* __restrict c, int n, juce::uint32 colour),
                   (d, c, n, colour))

// A row of the frame laid over the pixels below it: the framework's PixelARGB::blend, step by
// step on the packed words (its own struct keeps the loop from being vectorised).
KVUI_LOOP_BODY void belowRowBody (juce::uint32* __restrict d, const juce::uint32* __restrict b, int n)
{
    for (int x = 0; x < n; ++x)
    {
        const juce::uint32 src = d[x], under = b[x];
        const juce::uint32 alpha = 0x100u - (src >> 24);
        const juce::uint32 rb = (src & 0x00ff00ffu) + juce::maskPixelComponents ((under & 0x00ff00ffu) * alpha);
        const juce::uint32 ag =
            ((src >> 8) & 0x00ff00ffu) + juce::maskPixelComponents (((under >> 8) & 0x00ff00ffu) * alpha);
        d[x] = juce::clampPixelComponents (rb) | (juce::clampPixelComponents (ag) << 8);
    }
}
KVUI_PIXEL_BUILDS (belowRow, (juce::uint32* __restrict d, const juce::uint32* __restrict b, int n), (d, b, n))
} // namespace

void overBelow (juce::Image& frame, const juce::Image& below, const Coverage& coverage)
{
    if (! usable (frame) || ! usable (below) || frame.getBounds() != below.getBounds() || ! coverage.fits (frame))
        return;

    juce::Image::BitmapData out (frame, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData in (below, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < out.height; ++y)
    {
        for (int r = coverage.firstRun[(size_t) y]; r < coverage.firstRun[(size_t) y + 1]; ++r)
        {
            const auto [start, end] = coverage.runs[(size_t) r];
            belowRow (row (out, y) + start, row (in, y) + start, end - start);
        }
    }
}

namespace
{
// The layer over the frame, everywhere or only along a coverage's runs.
void layerOver (juce::Image& frame, const juce::Image& layer, const Coverage* coverage, int dx, int dy, float opacity)
{
    const juce::uint32 k = opacityScale (opacity);
    if (! usable (frame) || ! usable (layer) || k == 0)
        return;

    const auto area = frame.getBounds().getIntersection (layer.getBounds().translated (dx, dy));
    if (area.isEmpty())
        return;

    juce::Image::BitmapData out (frame, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData in (layer, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const int ly = y - dy;
        if (coverage == nullptr)
        {
            overRow (row (out, y) + area.getX(), row (in, ly) + (area.getX() - dx), area.getWidth(), k);
            continue;
        }
        for (int r = coverage->firstRun[(size_t) ly]; r < coverage->firstRun[(size_t) ly + 1]; ++r)
        {
            // The run in frame columns, inside the frame.
            const int start = juce::jmax (coverage->runs[(size_t) r].first + dx, area.getX());
            const int end = juce::jmin (coverage->runs[(size_t) r].second + dx, area.getRight());
            if (end > start)
                overRow (row (out, y) + start, row (in, ly) + (start - dx), end - start, k);
        }
    }
}
} // namespace

void over (juce::Image& frame, const juce::Image& layer, int dx, int dy, float opacity)
{
    layerOver (frame, layer, nullptr, dx, dy, opacity);
}

void over (juce::Image& frame, const juce::Image& layer, const Coverage& coverage, int dx, int dy, float opacity)
{
    // A coverage of another picture is no guide: lay the whole layer.
    layerOver (frame, layer, coverage.fits (layer) ? &coverage : nullptr, dx, dy, opacity);
}

void band (juce::Image& frame, const juce::Image& coverage, float scale, float centreY, float halfHeight,
           juce::Colour colour, float peakAlpha)
{
    if (! usable (frame) || ! usable (coverage) || frame.getBounds() != coverage.getBounds() || ! (scale > 0.0f)
        || ! std::isfinite (centreY) || ! (halfHeight > 0.0f) || ! (peakAlpha > 0.0f))
        return;

    const int top = juce::jmax (0, (int) std::floor ((centreY - halfHeight) * scale));
    const int bottom = juce::jmin (frame.getHeight(), (int) std::ceil ((centreY + halfHeight) * scale));

    juce::Image::BitmapData out (frame, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData cover (coverage, juce::Image::BitmapData::readOnly);
    for (int y = top; y < bottom; ++y)
    {
        const float u = ((float) y + 0.5f) / scale;
        const float alpha = peakAlpha * juce::jmax (0.0f, 1.0f - std::abs (u - centreY) / halfHeight);
        const juce::uint32 premultiplied = colour.withAlpha (alpha).getPixelARGB().getNativeARGB();
        if (premultiplied == 0)
            continue;

        bandRow (row (out, y), row (cover, y), out.width, premultiplied);
    }
}
} // namespace kvui::crtframe

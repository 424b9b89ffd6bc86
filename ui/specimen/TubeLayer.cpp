#include "ui/specimen/TubeLayer.h"

#include "ui/look/PixelLoops.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvui::tubelayer
{
namespace
{
// Pixels are handled as the framework stores them: one 32-bit word, alpha in the top byte.
static_assert (juce::PixelARGB::indexA == 3, "alpha expected in the top byte of a pixel word");

using Pixel = std::uint32_t;

constexpr Pixel evenMask = 0x00ff00ffu;

// Source over destination, rounded and clamped as the framework blends.
inline Pixel over (Pixel src, Pixel dst) noexcept
{
    const Pixel keep = 256u - (src >> 24);
    Pixel rb = (src & evenMask) + (((dst & evenMask) * keep) >> 8 & evenMask);
    Pixel ag = ((src >> 8) & evenMask) + ((((dst >> 8) & evenMask) * keep) >> 8 & evenMask);
    rb = (rb | (0x01000100u - ((rb >> 8) & evenMask))) & evenMask;
    ag = (ag | (0x01000100u - ((ag >> 8) & evenMask))) & evenMask;
    return rb | (ag << 8);
}

// a + (b - a) x f / 256 on all four channels, f in 0..256, rounded to the nearest.
inline Pixel lerp (Pixel a, Pixel b, Pixel f) noexcept
{
    const Pixel g = 256u - f;
    const Pixel rb = (((a & evenMask) * g + (b & evenMask) * f + 0x00800080u) >> 8) & evenMask;
    const Pixel ag = ((((a >> 8) & evenMask) * g + ((b >> 8) & evenMask) * f + 0x00800080u) >> 8) & evenMask;
    return rb | (ag << 8);
}

// Read access to a premultiplied ARGB picture, transparent outside it.
struct Texels
{
    explicit Texels (const juce::Image::BitmapData& d)
        : data (d.data)
        , lineStride (d.lineStride)
        , width (d.width)
        , height (d.height)
    {
    }

    const Pixel* row (int y) const noexcept
    {
        return reinterpret_cast<const Pixel*> (data + (size_t) y * (size_t) lineStride);
    }

    Pixel at (int x, int y) const noexcept { return (x >= 0 && y >= 0 && x < width && y < height) ? row (y)[x] : 0u; }

    const juce::uint8* data;
    int lineStride, width, height;
};

// The usable pictures: premultiplied ARGB and small enough for 16.16 fixed-point
// coordinates.
constexpr int maxSide = 8192;

bool usable (const juce::Image& img)
{
    return img.isValid() && img.getFormat() == juce::Image::ARGB && img.getWidth() <= maxSide
        && img.getHeight() <= maxSide;
}

// A float index limited to lo..hi before it becomes an int (not a number: lo).
int toIndex (float v, int lo, int hi)
{
    return v >= (float) lo ? (v <= (float) hi ? (int) v : hi) : lo;
}

// The part [lo, hi) of 0..count where start + step x u lies in [low, high).
void keepInside (float start, float step, float low, float high, int count, int& lo, int& hi)
{
    if (! std::isfinite (start))
    {
        hi = lo;
        return;
    }

    if (std::abs (step) < 1.0e-9f)
    {
        if (! (start >= low && start < high))
            hi = lo;
        return;
    }

    float a = (low - start) / step, b = (high - start) / step;
    if (a > b)
        std::swap (a, b);

    // One pixel of slack each way; each pixel is bounds-checked anyway.
    lo = juce::jmax (lo, toIndex (std::floor (a), -2, count + 2) - 1);
    hi = juce::jmin (hi, count, toIndex (std::ceil (b), -2, count + 2) + 2);
}

// The specimen's samples of a row from their gathered texels and weights.
KVUI_PIXEL_LOOP void blendSamples (Pixel* __restrict out, const Pixel* __restrict q00, const Pixel* __restrict q10,
                                   const Pixel* __restrict q01, const Pixel* __restrict q11, const Pixel* __restrict wx,
                                   const Pixel* __restrict wy, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = lerp (lerp (q00[i], q10[i], wx[i]), lerp (q01[i], q11[i], wx[i]), wy[i]);
}

// One colour over a row.
KVUI_PIXEL_LOOP void colourOver (Pixel* __restrict row, Pixel colour, int n)
{
    for (int u = 0; u < n; ++u)
        row[u] = over (colour, row[u]);
}

// A row of pixels over a row.
KVUI_PIXEL_LOOP void rowOver (Pixel* __restrict row, const Pixel* __restrict above, int n)
{
    for (int u = 0; u < n; ++u)
        row[u] = over (above[u], row[u]);
}

// Bilinear samples of gathered texels, all at one row weight, over a row.
KVUI_PIXEL_LOOP void samplesOver (Pixel* __restrict row, const Pixel* __restrict q00, const Pixel* __restrict q10,
                                  const Pixel* __restrict q01, const Pixel* __restrict q11, const Pixel* __restrict wx,
                                  Pixel wy, int n)
{
    for (int i = 0; i < n; ++i)
        row[i] = over (lerp (lerp (q00[i], q10[i], wx[i]), lerp (q01[i], q11[i], wx[i]), wy), row[i]);
}

// A row over a row of pixels below it.
KVUI_PIXEL_LOOP void rowUnder (Pixel* __restrict row, const Pixel* __restrict below, int n)
{
    for (int u = 0; u < n; ++u)
        row[u] = over (row[u], below[u]);
}

// A row of pixels over a row, then all of it over a row below: one pass where the row holds
// more than the overlay.
KVUI_PIXEL_LOOP void rowBetween (Pixel* __restrict row, const Pixel* __restrict above, const Pixel* __restrict below,
                                 int n)
{
    for (int u = 0; u < n; ++u)
        row[u] = over (over (above[u], row[u]), below[u]);
}

// `row` becomes a row of pixels over a row below it.
KVUI_PIXEL_LOOP void overInto (Pixel* __restrict row, const Pixel* __restrict above, const Pixel* __restrict below,
                               int n)
{
    for (int u = 0; u < n; ++u)
        row[u] = over (above[u], below[u]);
}

// The last step of a row laid over `below`: the row holds the layer's pixels under the overlay
// in [t0, t1) and nothing elsewhere, where it is the overlay (null: none) over `below` alone.
void composeOver (Pixel* row, const Pixel* top, const Pixel* below, int t0, int t1, int width)
{
    if (top != nullptr)
    {
        overInto (row, top, below, t0);
        rowBetween (row + t0, top + t0, below + t0, t1 - t0);
        overInto (row + t1, top + t1, below + t1, width - t1);
    }
    else
    {
        std::memcpy (row, below, (size_t) t0 * sizeof (Pixel));
        rowUnder (row + t0, below + t0, t1 - t0);
        std::memcpy (row + t1, below + t1, (size_t) (width - t1) * sizeof (Pixel));
    }
}
} // namespace

void findRowSpans (const juce::Image& picture, RowSpans& spans)
{
    spans.clear();

    if (! usable (picture))
        return;

    const juce::Image::BitmapData d (picture, juce::Image::BitmapData::readOnly);
    const Texels texels (d);
    spans.reserve ((size_t) d.height);

    for (int y = 0; y < d.height; ++y)
    {
        const auto* row = texels.row (y);
        int first = 0, last = d.width - 1;

        while (first < d.width && row[first] == 0)
            ++first;
        while (last > first && row[last] == 0)
            --last;

        spans.emplace_back ((std::int16_t) first, (std::int16_t) (first < d.width ? last : -1));
    }
}

void Layer::setSize (int width, int height)
{
    width = juce::jmax (1, width);
    height = juce::jmax (1, height);

    if (out.getWidth() == width && out.getHeight() == height)
        return;

    out = juce::Image (juce::Image::ARGB, width, height, true);
    bubbles = juce::Image (juce::Image::ARGB, width, height, true);
    dirty.assign ((size_t) height, { 0, 0 });
    for (auto& g : gather)
        g.assign ((size_t) width, 0u);
}

void Layer::touch (juce::Rectangle<int> area)
{
    area = area.getIntersection ({ 0, 0, getWidth(), getHeight() });

    for (int v = area.getY(); v < area.getBottom(); ++v)
    {
        auto& d = dirty[(size_t) v];
        d = d.second > d.first
            ? std::make_pair (juce::jmin (d.first, area.getX()), juce::jmax (d.second, area.getRight()))
            : std::make_pair (area.getX(), area.getRight());
    }
}

juce::Image& Layer::bubbleCanvas (juce::Rectangle<int> area)
{
    touch (area);
    return bubbles;
}

void Layer::stamp (const juce::Image& sprite, juce::Point<float> centre, float scaleX, float scaleY)
{
    if (! bubbles.isValid() || ! usable (sprite) || ! (std::abs (scaleX) > 1.0e-3f) || ! (std::abs (scaleY) > 1.0e-3f)
        || ! std::isfinite (centre.x) || ! std::isfinite (centre.y))
        return;

    const float hw = (float) sprite.getWidth() * 0.5f, hh = (float) sprite.getHeight() * 0.5f;
    const float rx = hw * std::abs (scaleX) + 1.0f, ry = hh * std::abs (scaleY) + 1.0f;

    const int u0 = (int) juce::jlimit (0.0f, (float) getWidth(), std::floor (centre.x - rx));
    const int u1 = (int) juce::jlimit (0.0f, (float) getWidth(), std::ceil (centre.x + rx));
    const int v0 = (int) juce::jlimit (0.0f, (float) getHeight(), std::floor (centre.y - ry));
    const int v1 = (int) juce::jlimit (0.0f, (float) getHeight(), std::ceil (centre.y + ry));

    if (u0 >= u1 || v0 >= v1)
        return;

    touch ({ u0, v0, u1 - u0, v1 - v0 });

    const juce::Image::BitmapData dst (bubbles, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src (sprite, juce::Image::BitmapData::readOnly);
    const Texels texels (src);

    // Texel coordinates (minus half a texel) in 16.16 fixed point, stepped along each row.
    // The columns are the same on every row: where each one samples, and which of them can
    // reach the sprite at all (a sample of four clear texels leaves a pixel as it is).
    const auto stepX = (std::int32_t) std::lround (65536.0f / scaleX);
    const float x0 = ((float) u0 + 0.5f - centre.x) / scaleX + hw - 0.5f;
    auto* q00 = gather[0].data();
    auto* q10 = gather[1].data();
    auto* q01 = gather[2].data();
    auto* q11 = gather[3].data();
    auto* wx = gather[4].data();
    auto* column = gather[5].data(); // the left texel's index in a padded row
    int lo = u1 - u0, hi = 0;
    auto x = (std::int32_t) std::lround (x0 * 65536.0f);

    for (int i = 0; i < u1 - u0; ++i, x += stepX)
        if (const int left = x >> 16; left >= -1 && left < texels.width)
        {
            lo = juce::jmin (lo, i), hi = i + 1;
            column[i] = (Pixel) (left + 1);
            wx[i] = (Pixel) (x >> 8) & 255u;
        }

    if (lo >= hi)
        return;

    // Two sprite rows with a clear texel either side (clear rows above and below the
    // sprite), so that every sample reads its four texels without a bounds check.
    const int paddedWidth = texels.width + 2;
    if ((int) padded.size() < 2 * paddedWidth)
        padded.resize ((size_t) (2 * paddedWidth));
    auto* upper = padded.data();
    auto* lower = upper + paddedWidth;
    const auto padRow = [&texels, paddedWidth] (Pixel* into, int y)
    {
        if (y >= 0 && y < texels.height)
        {
            into[0] = into[paddedWidth - 1] = 0u;
            std::memcpy (into + 1, texels.row (y), (size_t) texels.width * sizeof (Pixel));
        }
        else
        {
            std::memset (into, 0, (size_t) paddedWidth * sizeof (Pixel));
        }
    };

    for (int v = v0; v < v1; ++v)
    {
        const auto y = (std::int32_t) std::lround ((((float) v + 0.5f - centre.y) / scaleY + hh - 0.5f) * 65536.0f);
        const int ty = y >> 16;
        if (ty < -1 || ty >= texels.height)
            continue;

        padRow (upper, ty);
        padRow (lower, ty + 1);

        for (int i = lo; i < hi; ++i)
        {
            const auto c = column[i];
            q00[i] = upper[c], q10[i] = upper[c + 1], q01[i] = lower[c], q11[i] = lower[c + 1];
        }

        auto* row = reinterpret_cast<Pixel*> (dst.getLinePointer (v)) + u0;
        samplesOver (row + lo, q00 + lo, q10 + lo, q01 + lo, q11 + lo, wx + lo, (Pixel) (y >> 8) & 255u, hi - lo);
    }
}

namespace
{
// Where a layer's rows find the specimen: the picture, its map and strips, made once per
// composition. `columns` gives the part of a layer row whose samples can touch the picture's
// visible pixels, `sample` fills that part.
class SpecimenSampler
{
public:
    SpecimenSampler (const Texels& pictureTexels, bool hasPicture, const PictureMap& map,
                     std::vector<std::int32_t>& fixedShiftsStore, int layerWidth)
        : texels (pictureTexels)
        , t (map.layerToPicture)
        , width (layerWidth)
    {
        spans = hasPicture && map.rowSpans != nullptr && (int) map.rowSpans->size() == texels.height
            ? map.rowSpans->data()
            : nullptr;

        numStrips = (int) map.shifts.size();
        strips = numStrips > 1 && map.stripRows > 0.0f;
        for (const float s : map.shifts)
            minShift = juce::jmin (minShift, s), maxShift = juce::jmax (maxShift, s);
        usable = hasPicture && std::isfinite (minShift) && std::isfinite (maxShift)
            && std::abs (minShift) < (float) maxSide && std::abs (maxShift) < (float) maxSide;
        oneShift = numStrips > 0 ? map.shifts[0] : 0.0f;
        stripsPerFixedRow = strips ? (std::int64_t) std::llround (65536.0 / map.stripRows) : 0;

        if (strips && usable)
        {
            fixedShiftsStore.resize (map.shifts.size());
            for (size_t k = 0; k < map.shifts.size(); ++k)
                fixedShiftsStore[k] = (std::int32_t) std::lround (map.shifts[k] * 65536.0f);
        }
        fixedShifts = fixedShiftsStore.data();

        dx = t.mat00, dy = t.mat10;
        fixedDx = (std::int32_t) std::lround (dx * 65536.0f);
        fixedDy = (std::int32_t) std::lround (dy * 65536.0f);
    }

    // The columns [lo, hi) of layer row v that sample the picture, and where its first
    // pixel's sample lies in the picture (before the strip shifts).
    void columns (int v, int& lo, int& hi, float& tx0, float& ty0) const
    {
        lo = hi = 0;
        tx0 = ty0 = 0.0f;
        if (! usable)
            return;

        const auto p = juce::Point<float> (0.5f, (float) v + 0.5f).transformedBy (t);
        tx0 = p.x - 0.5f - (strips ? 0.0f : oneShift);
        ty0 = p.y - 0.5f;
        hi = width;
        float left = -1.0f, right = (float) texels.width;

        if (spans != nullptr)
        {
            // The rows this layer row samples, and their widest visible extent.
            const float ty1 = ty0 + dy * (float) width;
            const int r0 = toIndex (std::floor (juce::jmin (ty0, ty1)), 0, texels.height);
            const int r1 =
                juce::jmin (texels.height, toIndex (std::floor (juce::jmax (ty0, ty1)), 0, texels.height) + 2);
            int first = texels.width, last = -1;

            for (int r = r0; r < r1; ++r)
                if (spans[r].second >= spans[r].first)
                    first = juce::jmin (first, (int) spans[r].first), last = juce::jmax (last, (int) spans[r].second);

            left = (float) first - 1.0f;
            right = (float) last + 1.0f;
        }

        if (right > left)
        {
            keepInside (tx0, dx, left + (strips ? minShift : 0.0f), right + (strips ? maxShift : 0.0f), width, lo, hi);
            keepInside (ty0, dy, -1.0f, (float) texels.height, width, lo, hi);
        }
        else
        {
            hi = lo;
        }

        lo = juce::jlimit (0, width, lo);
        hi = juce::jlimit (lo, width, hi);
    }

    // The specimen's pixels of row[lo, hi): the four texels of every sample are gathered
    // first and blended in a second, branch-free loop.
    void sample (Pixel* row, int lo, int hi, float tx0, float ty0, std::vector<std::uint32_t> (&gather)[6]) const
    {
        // 16.16 fixed point from the span's first pixel: within the span every coordinate
        // stays within the picture's size plus the shifts.
        auto x = (std::int32_t) std::lround ((tx0 + dx * (float) lo) * 65536.0f);
        auto y = (std::int32_t) std::lround ((ty0 + dy * (float) lo) * 65536.0f);
        const int n = hi - lo;

        // Each frame is new to the cache: ask for the picture rows a few layer rows ahead
        // while this one is blended.
        {
            const int ahead = juce::jlimit (0, texels.height - 1, (y >> 16) + 4);
            const int from = juce::jlimit (0, texels.width - 1, x >> 16);
            const int to = juce::jlimit (0, texels.width - 1, (x + fixedDx * n) >> 16);
            const auto* r = reinterpret_cast<const char*> (texels.row (ahead));
            for (int c = juce::jmin (from, to) * 4; c <= juce::jmax (from, to) * 4; c += 64)
                __builtin_prefetch (r + c);
        }
        auto* q00 = gather[0].data();
        auto* q10 = gather[1].data();
        auto* q01 = gather[2].data();
        auto* q11 = gather[3].data();
        auto* wx = gather[4].data();
        auto* wy = gather[5].data();

        for (int i = 0; i < n; ++i, x += fixedDx, y += fixedDy)
        {
            auto sx = x;

            if (strips)
            {
                const auto k = (int) (((std::int64_t) y + 32768) * stripsPerFixedRow >> 32);
                sx -= fixedShifts[(size_t) juce::jlimit (0, numStrips - 1, k)];
            }

            const int x0 = sx >> 16, y0 = y >> 16;
            wx[i] = (Pixel) (sx >> 8) & 255u;
            wy[i] = (Pixel) (y >> 8) & 255u;

            if ((unsigned) x0 < (unsigned) (texels.width - 1) && (unsigned) y0 < (unsigned) (texels.height - 1))
            {
                const auto* r0 = texels.row (y0) + x0;
                const auto* r1 = texels.row (y0 + 1) + x0;
                q00[i] = r0[0], q10[i] = r0[1], q01[i] = r1[0], q11[i] = r1[1];
            }
            else
            {
                q00[i] = texels.at (x0, y0), q10[i] = texels.at (x0 + 1, y0);
                q01[i] = texels.at (x0, y0 + 1), q11[i] = texels.at (x0 + 1, y0 + 1);
            }
        }

        blendSamples (row + lo, q00, q10, q01, q11, wx, wy, n);
    }

private:
    const Texels& texels;
    const juce::AffineTransform t;
    const int width;
    const std::pair<std::int16_t, std::int16_t>* spans = nullptr;
    int numStrips = 0;
    bool strips = false, usable = false;
    float minShift = 0.0f, maxShift = 0.0f, oneShift = 0.0f;
    std::int64_t stripsPerFixedRow = 0;
    const std::int32_t* fixedShifts = nullptr;
    float dx = 0.0f, dy = 0.0f;
    std::int32_t fixedDx = 0, fixedDy = 0;
};
} // namespace

void Layer::compose (const juce::Image& picture, const PictureMap& map, juce::PixelARGB wash,
                     const juce::Image& overlay, const juce::Image& below)
{
    if (! out.isValid())
        return;

    const auto& t = map.layerToPicture;
    const juce::Image::BitmapData outData (out, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData bubbleData (bubbles, juce::Image::BitmapData::readWrite);
    // A picture is drawn when the map is finite and shrinks it at most 16 times: beyond
    // that nothing of it would show, and coordinates stay well inside 16.16 fixed point.
    const bool hasPicture = usable (picture) && std::isfinite (t.mat00) && std::isfinite (t.mat01)
        && std::isfinite (t.mat02) && std::isfinite (t.mat10) && std::isfinite (t.mat11) && std::isfinite (t.mat12)
        && std::abs (t.mat00) <= 16.0f && std::abs (t.mat10) <= 16.0f;
    const bool hasOverlay =
        overlay.isValid() && overlay.getFormat() == juce::Image::ARGB && overlay.getWidth() == out.getWidth();

    const bool hasBelow = usable (below) && below.getBounds() == out.getBounds();

    const juce::Image::BitmapData pictureData (hasPicture ? picture : out, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData overlayData (hasOverlay ? overlay : out, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData belowData (hasBelow ? below : out, juce::Image::BitmapData::readOnly);
    const Texels texels (pictureData);
    const Pixel washPixel = wash.getNativeARGB();
    const auto* top =
        hasOverlay ? reinterpret_cast<const Pixel*> (overlayData.getLinePointer (overlay.getHeight() / 2)) : nullptr;
    const int width = outData.width;
    const SpecimenSampler specimen (texels, hasPicture, map, fixedShifts, width);

    for (int v = 0; v < outData.height; ++v)
    {
        auto* row = reinterpret_cast<Pixel*> (outData.getLinePointer (v));
        int lo, hi;
        float tx0, ty0;
        specimen.columns (v, lo, hi, tx0, ty0);

        // What this row holds beyond the overlay: the specimen's span and the bubbles
        // (with the wash, all of it). Elsewhere the row is the overlay alone.
        auto& drawn = dirty[(size_t) v];
        const bool hasBubbles = drawn.second > drawn.first;
        int t0 = washPixel != 0 ? 0 : (hi > lo ? lo : width);
        int t1 = washPixel != 0 ? width : (hi > lo ? hi : 0);
        if (hasBubbles)
            t0 = juce::jmin (t0, drawn.first), t1 = juce::jmax (t1, drawn.second);
        t1 = juce::jmax (t0, t1);

        // The specimen: transparent outside its columns.
        if (lo > t0)
            std::memset (row + t0, 0, (size_t) (juce::jmin (lo, t1) - t0) * sizeof (Pixel));
        if (t1 > hi)
            std::memset (row + juce::jmax (hi, t0), 0, (size_t) (t1 - juce::jmax (hi, t0)) * sizeof (Pixel));
        if (hi > lo)
            specimen.sample (row, lo, hi, tx0, ty0, gather);

        // Then the wash, the bubbles, and the glass and tint: each "over" leaves a pixel
        // unchanged where its source is transparent, so none of these loops branches.
        if (washPixel != 0)
            colourOver (row, washPixel, width);

        if (hasBubbles)
        {
            auto* below = reinterpret_cast<Pixel*> (bubbleData.getLinePointer (v));
            rowOver (row + drawn.first, below + drawn.first, drawn.second - drawn.first);

            // Clear again for the next paint.
            std::memset (below + drawn.first, 0, (size_t) (drawn.second - drawn.first) * sizeof (Pixel));
            drawn = { 0, 0 };
        }

        if (hasBelow)
        {
            const auto* under = reinterpret_cast<const Pixel*> (belowData.getLinePointer (v));
            composeOver (row, top, under, t0, t1, width);
        }
        else if (top != nullptr)
        {
            std::memcpy (row, top, (size_t) t0 * sizeof (Pixel));
            rowOver (row + t0, top + t0, t1 - t0);
            std::memcpy (row + t1, top + t1, (size_t) (width - t1) * sizeof (Pixel));
        }
        else
        {
            std::memset (row, 0, (size_t) t0 * sizeof (Pixel));
            std::memset (row + t1, 0, (size_t) (width - t1) * sizeof (Pixel));
        }
    }
}

void overlayRow (const juce::Image& glass, juce::Colour tint, juce::Image& row)
{
    if (! glass.isValid())
    {
        row = {};
        return;
    }

    const int width = glass.getWidth();
    if (row.getWidth() != width || row.getHeight() != 1 || row.getFormat() != juce::Image::ARGB)
        row = juce::Image (juce::Image::ARGB, width, 1, false);

    const juce::Image::BitmapData src (glass, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (row, juce::Image::BitmapData::writeOnly);
    const Pixel tintPixel = tint.getPixelARGB().getNativeARGB();
    const int middle = glass.getHeight() / 2;

    for (int u = 0; u < width; ++u)
    {
        const Pixel sheen = glass.getFormat() == juce::Image::ARGB
            ? reinterpret_cast<const Pixel*> (src.getLinePointer (middle))[u]
            : src.getPixelColour (u, middle).getPixelARGB().getNativeARGB();
        reinterpret_cast<Pixel*> (dst.getLinePointer (0))[u] = over (tintPixel, sheen);
    }
}
} // namespace kvui::tubelayer

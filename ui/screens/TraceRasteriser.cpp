#include "ui/screens/TraceRasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kvui
{
namespace
{
constexpr int subRows = 256; // and sub-columns: positions are in 1/256 pixel

// The level a winding sum gives under the non-zero rule: its size, full from one whole
// winding on.
inline int levelOf (int winding)
{
    const int size = std::abs (winding);
    return size >= subRows ? 255 : size;
}
} // namespace

// Sub-rows per step for an edge moving (index) whole pixels across per pixel down.
const std::array<int, 256> TraceRasteriser::stepSizes = []
{
    std::array<int, 256> sizes {};
    for (int k = 0; k < 256; ++k)
        sizes[(size_t) k] = std::max (1, subRows / (1 + k));
    return sizes;
}();

void TraceRasteriser::stroke (juce::Image& image, const juce::Path& line, float width, float scale, juce::Colour colour)
{
    // The outline the framework's Graphics::strokePath fills: made in component units, its
    // joints as fine as the device scale asks.
    juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, line, {}, scale);
    fill (image, outline, scale, colour);
}

void TraceRasteriser::fill (juce::Image& image, const juce::Path& shape, float scale, juce::Colour colour)
{
    const int width = image.getWidth(), height = image.getHeight();
    if (! image.isValid() || shape.isEmpty() || ! (scale > 0.0f && std::isfinite (scale)))
        return;

    if (height > 0xffff)
    {
        // Taller than a row number holds: the framework's own fill.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (colour);
        g.fillPath (shape);
        return;
    }

    collectCrossings (shape, scale, width, height);
    if (crossingCount == 0)
        return;
    sortByRow (height);

    source = colour.getPixelARGB();
    for (int level = 0; level < 256; ++level)
    {
        runColour[level] = source;
        runColour[level].multiplyAlpha (level);
    }

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int row = 0; row < height; ++row)
        if (rowStart[(size_t) row] < rowStart[(size_t) row + 1])
            blendRow (reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (row)),
                      byRow.data() + rowStart[(size_t) row], byRow.data() + rowStart[(size_t) row + 1]);
}

void TraceRasteriser::collectCrossings (const juce::Path& shape, float scale, int width, int height)
{
    // The framework's scan conversion, point for point: each flattened edge is walked down in
    // steps of sub-rows (fewer, longer steps the steeper it is, never across a row's end),
    // each step one crossing at the edge's x halfway down the step, rounded to 1/256 pixel.
    size_t used = 0;
    const int rightLimit = width * subRows, heightLimit = height * subRows;

    juce::PathFlatteningIterator iter (shape, juce::AffineTransform::scale (scale));
    while (iter.next())
    {
        int y1 = juce::roundToInt (iter.y1 * 256.0f);
        int y2 = juce::roundToInt (iter.y2 * 256.0f);
        if (y1 == y2)
            continue;

        const int startY = y1;
        int direction = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }
        y1 = std::max (y1, 0);
        y2 = std::min (y2, heightLimit);
        if (y1 >= y2)
            continue;

        const double startX = 256.0f * iter.x1;
        const double multiplier = (iter.x2 - iter.x1) / (iter.y2 - iter.y1);
        const double slope = std::abs (multiplier);
        const int stepSize = slope < (double) (subRows - 1) ? stepSizes[(size_t) slope] : 1;

        // Room for every step: whole steps, plus one cut short at each row's end.
        const size_t most = (size_t) ((y2 - y1) / stepSize + (y2 >> 8) - (y1 >> 8) + 2);
        if (used + most > crossings.size())
            crossings.resize (std::max (2 * crossings.size(), used + most + 4096));
        auto* out = crossings.data() + used;
        do
        {
            const int step = std::min ({ stepSize, y2 - y1, subRows - (y1 & (subRows - 1)) });
            const int x = juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY));
            out->x = x < 0 ? 0 : (x >= rightLimit ? rightLimit - 1 : x);
            out->winding = (std::int16_t) (direction * step);
            out->row = (std::uint16_t) (y1 >> 8);
            ++out;
            y1 += step;
        } while (y1 < y2);
        used = (size_t) (out - crossings.data());
    }
    crossingCount = used;
}

void TraceRasteriser::sortByRow (int height)
{
    rowStart.assign ((size_t) height + 1, 0);
    const auto* end = crossings.data() + crossingCount;
    for (auto* c = crossings.data(); c != end; ++c)
        ++rowStart[(size_t) c->row + 1];
    for (size_t r = 1; r < rowStart.size(); ++r)
        rowStart[r] += rowStart[r - 1];

    byRow.resize (crossingCount);
    pixelStart.assign (rowStart.begin(), rowStart.end()); // used as the rows' fill positions
    for (auto* c = crossings.data(); c != end; ++c)
        byRow[(size_t) pixelStart[c->row]++] = *c;
}

void TraceRasteriser::blendRow (juce::PixelARGB* line, const Crossing* begin, const Crossing* end)
{
    // The row's crossings in order of pixel (counting); inside a pixel they stay as they came.
    int first = begin->x >> 8, last = first;
    for (auto* c = begin; c != end; ++c)
    {
        first = std::min (first, c->x >> 8);
        last = std::max (last, c->x >> 8);
    }
    const int span = last - first + 1;
    pixelStart.assign ((size_t) span + 1, 0);
    for (auto* c = begin; c != end; ++c)
        ++pixelStart[(size_t) ((c->x >> 8) - first + 1)];
    for (int b = 1; b <= span; ++b)
        pixelStart[(size_t) b] += pixelStart[(size_t) b - 1];

    const auto count = (size_t) (end - begin);
    byPixel.resize (count);
    auto* sorted = byPixel.data();
    for (auto* c = begin; c != end; ++c)
        sorted[pixelStart[(size_t) ((c->x >> 8) - first)]++] = *c;
    // pixelStart[p] now ends pixel p's crossings.

    // Along the row, the level is that of the winding sum so far (none right of the last
    // crossing). A pixel without crossings lies in a run at one level; one with crossings gets
    // the integral of the level over its width in 1/256 levels, cut down to whole levels
    // (full from 255 on). Blended as the framework's solid fill blends them.
    int winding = 0;
    size_t i = 0;
    while (i < count)
    {
        const int pixel = sorted[i].x >> 8;
        const size_t stop = (size_t) pixelStart[(size_t) (pixel - first)];
        Crossing* in = sorted + i;
        const size_t n = stop - i;

        // The crossings inside the pixel in order of x (an insertion sort: they are few).
        for (size_t k = 1; k < n; ++k)
        {
            const auto c = in[k];
            size_t j = k;
            for (; j > 0 && c.x < in[j - 1].x; --j)
                in[j] = in[j - 1];
            in[j] = c;
        }
        const bool lastPixel = stop == count;
        int position = pixel * subRows, covered = 0;
        for (size_t k = 0; k < n; ++k)
        {
            covered += (in[k].x - position) * levelOf (winding);
            winding += in[k].winding;
            position = in[k].x;
        }
        if (lastPixel)
            winding = 0;
        covered += ((pixel + 1) * subRows - position) * levelOf (winding);

        if (const int level = covered >> 8; level >= 255)
            line[pixel].blend (source);
        else if (level > 0)
            line[pixel].blend (source, (juce::uint32) level);

        i = stop;
        if (winding != 0 && i < count)
        {
            const auto& run = runColour[levelOf (winding)];
            const bool opaque = run.getAlpha() >= 0xff;
            for (int px = pixel + 1, stopPx = sorted[i].x >> 8; px < stopPx; ++px)
                opaque ? line[px].set (run) : line[px].blend (run);
        }
    }
}
} // namespace kvui

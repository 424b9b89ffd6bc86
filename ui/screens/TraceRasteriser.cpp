#include "ui/screens/TraceRasteriser.h"

#include "ui/look/PixelLoops.h"

#include <algorithm>
#include <numeric>
#include <cmath>
#include <cstdlib>

namespace kvui
{
namespace
{
constexpr int subRows = 256; // and sub-columns: positions are in 1/256 pixel
// A run's weights are written this many at a time (runs are mostly short); the weights' row
// has that many to spare at its end.
constexpr int runWrite = 16;

// The level a winding sum gives under the non-zero rule: its size, full from one whole
// winding on.
inline int levelOf (int winding)
{
    const int size = std::abs (winding);
    return size >= subRows ? 255 : size;
}

// The framework's PixelARGB::blend of `colour` (its even and odd bytes) scaled by a weight of
// 0..256 per pixel, in its very integer steps: a weight of 256 is the plain blend, 0 leaves the
// pixel as it is. Every way the framework's fillers blend one colour at a level is one of these
// weights (see SolidPaint and RowGradientPaint), so a row's pixels and runs are laid in one pass.
KVUI_LOOP_BODY void blendWeightedBody (juce::uint32* __restrict d, const std::uint16_t* __restrict weight, int n,
                                       juce::uint32 even, juce::uint32 odd)
{
    for (int x = 0; x < n; ++x)
    {
        const juce::uint32 k = weight[x];
        const juce::uint32 rb = juce::maskPixelComponents (k * even);
        const juce::uint32 ag = juce::maskPixelComponents (k * odd);
        const juce::uint32 alpha = 0x100 - (ag >> 16);
        const juce::uint32 p = d[x];
        const juce::uint32 e = rb + juce::maskPixelComponents ((p & 0x00ff00ffu) * alpha);
        const juce::uint32 o = ag + juce::maskPixelComponents (((p >> 8) & 0x00ff00ffu) * alpha);
        d[x] = juce::clampPixelComponents (e) | (juce::clampPixelComponents (o) << 8);
    }
}
KVUI_PIXEL_BUILDS (blendWeighted,
                   (juce::uint32* __restrict d, const std::uint16_t* __restrict weight, int n, juce::uint32 even,
                    juce::uint32 odd),
                   (d, weight, n, even, odd))

// A pixel with crossings at `level` (0..255): PixelARGB::blend (colour, level), or the plain
// blend when full.
constexpr std::uint16_t pixelWeight (int level)
{
    return (std::uint16_t) (level >= 255 ? 256 : level);
}
} // namespace

// A solid colour, blended as the framework's solid-colour filler blends it: the pixels with
// crossings at their level, runs between them in the colour premultiplied by theirs
// (PixelARGB::multiplyAlpha, which scales by the level plus one).
struct TraceRasteriser::SolidPaint
{
    explicit SolidPaint (juce::Colour c)
        : colour (c.getPixelARGB())
    {
        runWeight[0] = 0;
        for (int level = 1; level < 256; ++level)
            runWeight[level] = (std::uint16_t) (level + 1);
    }

    void startRow (int) {}

    juce::PixelARGB colour;
    std::uint16_t runWeight[256];
};

// One colour per row (a gradient running straight down), blended as the framework's gradient
// filler blends it: every pixel with the level as an extra alpha, full ones without.
struct TraceRasteriser::RowGradientPaint
{
    explicit RowGradientPaint (const std::vector<juce::PixelARGB>& rowColours)
        : colours (rowColours)
    {
        for (int level = 0; level < 256; ++level)
            runWeight[level] = pixelWeight (level);
    }

    void startRow (int row) { colour = colours[(size_t) row]; }

    const std::vector<juce::PixelARGB>& colours;
    juce::PixelARGB colour;
    std::uint16_t runWeight[256];
};

// Sub-rows per step for an edge moving (index) whole pixels across per pixel down.
const std::array<int, 256> TraceRasteriser::stepSizes = []
{
    std::array<int, 256> sizes {};
    for (int k = 0; k < 256; ++k)
        sizes[(size_t) k] = std::max (1, subRows / (1 + k));
    return sizes;
}();

// The most steps of that size one row can hold (rounded up: the last is cut at the row's end).
const std::array<int, 256> TraceRasteriser::stepsInRow = []
{
    std::array<int, 256> counts {};
    for (size_t k = 0; k < 256; ++k)
        counts[k] = (subRows + stepSizes[k] - 1) / stepSizes[k];
    return counts;
}();

void TraceRasteriser::fill (juce::Image& image, const juce::Path& shape, float scale, juce::Colour colour)
{
    fill (image, shape, scale, scale, colour);
}

void TraceRasteriser::fill (juce::Image& image, const juce::Path& shape, float scale,
                            const juce::ColourGradient& gradient)
{
    fill (image, shape, scale, scale, gradient);
}

void TraceRasteriser::stroke (juce::Image& image, const juce::Path& line, float width, float scale, juce::Colour colour)
{
    stroke (image, line, width, scale, scale, colour);
}

void TraceRasteriser::stroke (juce::Image& image, const juce::Path& line, float width, float scaleX, float scaleY,
                              juce::Colour colour)
{
    if (! canDraw (image, line, scaleX, scaleY))
        return;

    beginCrossings (image, scaleX, scaleY);
    if (image.getHeight() <= 0xffff && layOut (line))
    {
        addStrokeEdges (0.5f * width);
        SolidPaint paint (colour);
        blendCrossings (image, paint);
        return;
    }

    // Not one open line (or a very tall picture): the framework's outline (made in component
    // units, its joints as fine as the drawing's transform asks, as Graphics::strokePath makes
    // it), then filled.
    juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, line, {}, accuracy);
    fill (image, outline, scaleX, scaleY, colour);
}

void TraceRasteriser::fill (juce::Image& image, const juce::Path& shape, float scaleX, float scaleY,
                            juce::Colour colour)
{
    if (! canDraw (image, shape, scaleX, scaleY))
        return;
    if (image.getHeight() > 0xffff)
    {
        // Taller than a row number holds: the framework's own fill.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scaleX, scaleY));
        g.setColour (colour);
        g.fillPath (shape);
        return;
    }

    beginCrossings (image, scaleX, scaleY);
    addPathEdges (shape);
    SolidPaint paint (colour);
    blendCrossings (image, paint);
}

void TraceRasteriser::fill (juce::Image& image, const juce::Path& shape, float scaleX, float scaleY,
                            const juce::ColourGradient& gradient)
{
    if (! canDraw (image, shape, scaleX, scaleY))
        return;
    beginCrossings (image, scaleX, scaleY);
    if (image.getHeight() > 0xffff || ! rowColoursOf (gradient, image.getHeight()))
    {
        juce::Graphics g (image);
        g.addTransform (toDevice);
        g.setGradientFill (gradient);
        g.fillPath (shape);
        return;
    }

    addPathEdges (shape);
    RowGradientPaint paint (rowColours);
    blendCrossings (image, paint);
}

bool TraceRasteriser::rowColoursOf (const juce::ColourGradient& gradient, int height)
{
    // The renderer's own steps: the gradient placed through the drawing's transform with the
    // half-pixel shift to pixel centres, a lookup table made for that length, and the linear
    // iterator's colour for each row.
    if (gradient.isRadial || gradient.getNumColours() < 2)
        return false;
    auto placed = gradient;
    auto transform = toDevice.translated (-0.5f, -0.5f);
    if (transform.isOnlyTranslation())
    {
        placed.point1.applyTransform (transform);
        placed.point2.applyTransform (transform);
        transform = {};
    }
    juce::HeapBlock<juce::PixelARGB> lookup;
    const int entries = placed.createLookupTable (transform, lookup);
    juce::RenderingHelpers::GradientPixelIterators::Linear colours (placed, transform, lookup, entries - 1);
    if (! colours.vertical)
        return false;

    rowColours.resize ((size_t) height);
    for (int row = 0; row < height; ++row)
    {
        colours.setY (row);
        rowColours[(size_t) row] = colours.getPixel (0);
    }
    return true;
}

bool TraceRasteriser::canDraw (const juce::Image& image, const juce::Path& path, float scaleX, float scaleY)
{
    return image.isValid() && ! path.isEmpty() && scaleX > 0.0f && std::isfinite (scaleX) && scaleY > 0.0f
        && std::isfinite (scaleY);
}

void TraceRasteriser::beginCrossings (const juce::Image& image, float scaleX, float scaleY)
{
    crossingEnd = crossings.data();
    crossingLimit = crossings.data() + crossings.size();
    toDevice = juce::AffineTransform::scale (scaleX, scaleY);
    // As the software renderer measures a transform's scale: it sets how finely the stroker
    // flattens (the scale itself when both are equal).
    accuracy = std::sqrt (std::abs (toDevice.getDeterminant()));
    rows = image.getHeight();
    rightLimit = image.getWidth() * subRows;
    heightLimit = rows * subRows;
}

void TraceRasteriser::addPathEdges (const juce::Path& shape)
{
    juce::PathFlatteningIterator iter (shape, toDevice);
    while (iter.next())
        addEdge (iter.x1, iter.y1, iter.x2, iter.y2);
}

void TraceRasteriser::addEdge (float fx1, float fy1, float fx2, float fy2)
{
    const int y1 = juce::roundToInt (fy1 * 256.0f), y2 = juce::roundToInt (fy2 * 256.0f);
    if (y1 != y2)
        addEdge (fx1, fy1, y1, fx2, fy2, y2);
}

void TraceRasteriser::growCrossings (size_t more)
{
    const auto count = (size_t) (crossingEnd - crossings.data());
    crossings.resize (std::max (2 * crossings.size(), count + more + 4096));
    crossingEnd = crossings.data() + count;
    crossingLimit = crossings.data() + crossings.size();
}

inline void TraceRasteriser::addEdge (float fx1, float fy1, int y1, float fx2, float fy2, int y2)
{
    // The framework's scan conversion, point for point: the edge is walked down in steps of
    // sub-rows (fewer, longer steps the steeper it is, never across a row's end), each step
    // one crossing at the edge's x halfway down the step, rounded to 1/256 pixel. `y1` and
    // `y2` are the ends' heights in sub-rows, rounded, and differ.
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
        return;

    const double startX = 256.0f * fx1;
    const double multiplier = (fx2 - fx1) / (fy2 - fy1);
    const double slope = std::abs (multiplier);
    const size_t steepness = slope < (double) (subRows - 1) ? (size_t) slope : (size_t) (subRows - 1);
    const int stepSize = stepSizes[steepness];

    // Room for every step: at most a row's worth of steps in each row the edge touches.
    const size_t most = (size_t) (((y2 - 1) >> 8) - (y1 >> 8) + 1) * (size_t) stepsInRow[steepness];
    if (most > (size_t) (crossingLimit - crossingEnd))
        growCrossings (most);

    // Kept in locals: the stores below could otherwise change them as far as the compiler knows.
    auto* out = crossingEnd;
    const int right = rightLimit - 1;
    do
    {
        const int step = std::min ({ stepSize, y2 - y1, subRows - (y1 & (subRows - 1)) });
        const int x = std::clamp (juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY)), 0, right);
        out->x = x;
        out->winding = (std::int16_t) (direction * step);
        out->row = (std::uint16_t) (y1 >> 8);
        ++out;
        y1 += step;
    } while (y1 < y2);
    crossingEnd = out;
}

//==============================================================================
// The stroke's outline, as the framework's stroker lays it out, walked straight into crossings
// (no path is built and flattened again). Points are in component units until they reach
// addEdge at the device scale.
void TraceRasteriser::outlineTo (juce::Point<float> p)
{
    // The pen is kept at the device scale with its height in sub-rows, each found once.
    const float x = p.x * toDevice.mat00, y = p.y * toDevice.mat11;
    const int subRow = juce::roundToInt (y * 256.0f);
    if (subRow != pen.subRow)
        addEdge (pen.x, pen.y, pen.subRow, x, y, subRow);
    pen = { x, y, subRow };
}

void TraceRasteriser::movePen (juce::Point<float> p)
{
    const float x = p.x * toDevice.mat00, y = p.y * toDevice.mat11;
    pen = { x, y, juce::roundToInt (y * 256.0f) };
}

bool TraceRasteriser::layOut (const juce::Path& line)
{
    // The line's pieces, as long as they are not shorter than the stroker's least length (the
    // last piece is kept whatever its length), with the directions of their sides: found once
    // for the screen's three strokes of one line.
    if (laidOutAccuracy == accuracy && line == laidOutLine)
        return laidOutIsOneLine;
    laidOutLine.clear();
    laidOutLine.addPath (line);
    laidOutAccuracy = accuracy;
    laidOutIsOneLine = false;
    pieces.clear();

    juce::PathFlatteningIterator it (line, {}, juce::Path::defaultToleranceForMeasurement / accuracy);
    juce::Point<float> from;
    bool started = false;
    while (it.next())
    {
        if (it.subPathIndex == 0)
        {
            if (started)
                return false; // more than one line
            started = true;
            from = { it.x1, it.y1 };
        }
        if (it.closesSubPath)
            return false;

        const juce::Point<float> to (it.x2, it.y2);
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float lengthSquared = dx * dx + dy * dy;
        if (lengthSquared > 0.0001f || it.isLastInSubpath())
        {
            Piece piece { from, to, dx, dy, std::sqrt (lengthSquared), {}, {} };
            if (piece.length != 0.0f)
            {
                // The left side lies at (dy, -dx) from the line, the right at (-dy, dx); a
                // joint's round part starts and ends at these angles (measured as the
                // stroker measures them, from the y axis towards the x axis). A zero there
                // counts as +0, as in the stroker's differences of points: a line turning
                // straight back turns the same way round.
                const float along = dx + 0.0f, across = dy + 0.0f, back = -dx + 0.0f, down = -dy + 0.0f;
                const double length = std::sqrt ((double) dx * dx + (double) dy * dy);
                piece.left = { std::atan2 (across, back), dy / length, -dx / length };
                piece.right = { std::atan2 (down, along), -dy / length, dx / length };
            }
            pieces.push_back (piece);
            from = to;
        }
    }
    laidOutIsOneLine = started;
    return started;
}

void TraceRasteriser::addStrokeEdges (float halfWidth)
{
    // Each piece's offsets to either side at this width, then the outline: round the start,
    // along the left side, round the end, back along the right side.
    sides.clear();
    for (const auto& piece : pieces)
    {
        const auto from = piece.from, to = piece.to;
        Side s { from, to, from, from, from, from, &piece }; // a piece of no length: no sides
        if (piece.length != 0.0f)
        {
            const float dx = piece.dx * (halfWidth / piece.length), dy = piece.dy * (halfWidth / piece.length);
            s.left1 = { from.x + dy, from.y - dx };
            s.left2 = { to.x + dy, to.y - dx };
            s.right1 = { to.x - dy, to.y + dx };
            s.right2 = { from.x - dy, from.y + dx };
        }
        sides.push_back (s);
    }
    if (sides.empty())
        return;

    const auto& first = sides.front();
    const auto& last = sides.back();
    movePen (first.right2);
    roundEnd (first.right2, first.left1, halfWidth);
    for (size_t i = 1; i < sides.size(); ++i)
        joint (sides[i - 1].left1, sides[i - 1].left2, sides[i].left1, sides[i].left2, sides[i].from, halfWidth,
               sides[i - 1].piece->left, sides[i].piece->left);
    outlineTo (last.left2);
    roundEnd (last.left2, last.right1, halfWidth);
    for (size_t i = sides.size() - 1; i-- > 0;)
        joint (sides[i + 1].right1, sides[i + 1].right2, sides[i].right1, sides[i].right2, sides[i].to, halfWidth,
               sides[i + 1].piece->right, sides[i].piece->right);
    outlineTo (first.right2);
}

void TraceRasteriser::joint (juce::Point<float> a1, juce::Point<float> a2, juce::Point<float> b1, juce::Point<float> b2,
                             juce::Point<float> centre, float radius, const Direction& fromSide,
                             const Direction& toSide)
{
    // Where the two sides' lines cross within both, they meet there. Otherwise the outline goes
    // to the end of the first, round the centre in steps of 0.1 radians the short way, and on
    // from the start of the second.
    if (a1 == a2 || b1 == b2)
    {
        outlineTo (a2);
        outlineTo (b1);
        return;
    }
    if (a2 == b1)
    {
        outlineTo (a2);
        return;
    }

    const float dxa = a2.x - a1.x, dya = a2.y - a1.y, dxb = b2.x - b1.x, dyb = b2.y - b1.y;
    const float divisor = dxa * dyb - dxb * dya;
    if (divisor != 0.0f)
    {
        const float alongA = ((a1.y - b1.y) * dxb - (a1.x - b1.x) * dyb) / divisor;
        if (alongA >= 0.0f && alongA <= 1.0f)
        {
            const float alongB = ((a1.y - b1.y) * dxa - (a1.x - b1.x) * dya) / divisor;
            if (alongB >= 0.0f && alongB <= 1.0f)
            {
                outlineTo ({ a1.x + alongA * dxa, a1.y + alongA * dya });
                return;
            }
        }
    }
    else if (crossesParallel (a1, a2, b1, b2))
        return;

    float from = fromSide.angle, to = toSide.angle;
    outlineTo (a2);
    if (std::abs (from - to) > arcStep)
    {
        if (to > from + juce::MathConstants<float>::pi || (to < from && to >= from - juce::MathConstants<float>::pi))
        {
            if (to > from)
                to -= juce::MathConstants<float>::twoPi;
            arc (centre, radius, from, to, fromSide, -1.0);
        }
        else
        {
            if (from > to)
                from -= juce::MathConstants<float>::twoPi;
            arc (centre, radius, from, to, fromSide, 1.0);
        }
    }
    outlineTo (b1);
}

void TraceRasteriser::arc (juce::Point<float> centre, float radius, float from, float to, const Direction& start,
                           double turn)
{
    // The joint's round part: points `arcStep` apart from `from` towards `to` (`turn` gives
    // the way round), as many as the stroker's own float steps make. Each point's sine and
    // cosine come from the last one's by one rotation in double precision, starting from the
    // side's own direction: the stroker's points to about a millionth of a pixel, without a
    // sine or cosine (a wide stroke's sharp joints take up to 31 points).
    static const double stepSin = std::sin ((double) arcStep), stepCos = std::cos ((double) arcStep);
    const float step = (float) turn * arcStep;
    const double turnSin = turn * stepSin;
    double sine = start.sine * stepCos + start.cosine * turnSin;
    double cosine = start.cosine * stepCos - start.sine * turnSin;
    for (float angle = from + step; turn < 0.0 ? angle > to : angle < to; angle += step)
    {
        outlineTo ({ centre.x + radius * (float) sine, centre.y + radius * (float) cosine });
        const double nextSine = sine * stepCos + cosine * turnSin;
        cosine = cosine * stepCos - sine * turnSin;
        sine = nextSine;
    }
}

bool TraceRasteriser::crossesParallel (juce::Point<float> a1, juce::Point<float> a2, juce::Point<float> b1,
                                       juce::Point<float> b2)
{
    // Parallel sides where one runs along an axis and the other does not (a degenerate case
    // of the stroker's): it joins them where the second meets the first's line, when that
    // lies within the second.
    const float dxa = a2.x - a1.x, dya = a2.y - a1.y, dxb = b2.x - b1.x, dyb = b2.y - b1.y;
    float along = -1.0f;
    juce::Point<float> at;
    if (dya == 0.0f && dyb != 0.0f)
    {
        along = (a1.y - b1.y) / dyb;
        at = { b1.x + along * dxb, a1.y };
    }
    else if (dyb == 0.0f && dya != 0.0f)
    {
        along = (b1.y - a1.y) / dya;
        at = { a1.x + along * dxa, b1.y };
    }
    else if (dxa == 0.0f && dxb != 0.0f)
    {
        along = (a1.x - b1.x) / dxb;
        at = { a1.x, b1.y + along * dyb };
    }
    else if (dxb == 0.0f && dxa != 0.0f)
    {
        along = (b1.x - a1.x) / dxa;
        at = { b1.x, a1.y + along * dya };
    }
    if (along >= 0.0f && along <= 1.0f)
    {
        outlineTo (at);
        return true;
    }
    return false;
}

void TraceRasteriser::roundEnd (juce::Point<float> from, juce::Point<float> to, float halfWidth)
{
    // Half a round cap from one side to the other, bulging outwards: two cubic pieces,
    // flattened by the framework's own iterator at the device scale.
    juce::Point<float> out1 = from, out2 = from;
    const float dx = to.x - from.x, dy = to.y - from.y;
    if (const float length = std::hypot (dx, dy); length != 0.0f)
    {
        const float ox = dx * (halfWidth / length), oy = dy * (halfWidth / length);
        out1 = { from.x + oy, from.y - ox };
        out2 = { to.x + oy, to.y - ox };
    }
    const auto middle = (out1 + out2) * 0.5f;
    cap.clear();
    cap.startNewSubPath (from);
    cap.cubicTo (from + (out1 - from) * 0.55f, out1 + (middle - out1) * 0.45f, middle);
    cap.cubicTo (middle + (out2 - middle) * 0.55f, out2 + (to - out2) * 0.45f, to);
    juce::PathFlatteningIterator it (cap, toDevice);
    while (it.next())
        if (! it.closesSubPath)
            addEdge (it.x1, it.y1, it.x2, it.y2);
    movePen (to);
}

template <typename Paint>
void TraceRasteriser::blendCrossings (juce::Image& image, Paint& paint)
{
    if (crossingEnd == crossings.data())
        return;
    sortCrossings (image.getWidth());

    const auto width = (size_t) image.getWidth();
    if (weights.size() < width + runWrite)
    {
        weights.resize (width + runWrite);
        areas.resize (width);
        covers.resize (width);
    }
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int row = 0; row < rows; ++row)
        if (rowStart[(size_t) row] < rowStart[(size_t) row + 1])
        {
            paint.startRow (row);
            blendRow (reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (row)),
                      byRow.data() + rowStart[(size_t) row], byRow.data() + rowStart[(size_t) row + 1], paint);
        }
}

void TraceRasteriser::sortCrossings (int width)
{
    // Three stable counting sorts, by the position inside a pixel, by pixel and by row: each
    // row's crossings in order of x (the order of crossings at the same x changes nothing).
    const auto count = (size_t) (crossingEnd - crossings.data());
    if (byRow.size() < count)
    {
        byRow.resize (count);
        sorted.resize (count);
        rowPixels.resize (count + 1);
    }
    withinStart.fill (0);
    pixelStart.assign ((size_t) width + 1, 0);
    rowStart.assign ((size_t) rows + 1, 0);
    auto* begin = crossings.data();
    for (auto* c = begin; c != crossingEnd; ++c)
    {
        ++withinStart[(size_t) (c->x & (subRows - 1)) + 1];
        ++pixelStart[(size_t) (c->x >> 8) + 1];
        ++rowStart[(size_t) c->row + 1];
    }
    std::partial_sum (withinStart.begin(), withinStart.end(), withinStart.begin());
    std::partial_sum (pixelStart.begin(), pixelStart.end(), pixelStart.begin());
    std::partial_sum (rowStart.begin(), rowStart.end(), rowStart.begin());

    for (auto* c = begin; c != crossingEnd; ++c)
        sorted[(size_t) withinStart[(size_t) (c->x & (subRows - 1))]++] = *c;
    for (size_t i = 0; i < count; ++i)
        begin[pixelStart[(size_t) (sorted[i].x >> 8)]++] = sorted[i];
    pixelStart.assign (rowStart.begin(), rowStart.end()); // now the rows' fill positions
    for (auto* c = begin; c != crossingEnd; ++c)
        byRow[(size_t) pixelStart[c->row]++] = *c;
}

template <typename Paint>
void TraceRasteriser::blendRow (juce::PixelARGB* line, const Crossing* begin, const Crossing* end, const Paint& paint)
{
    // Along the row, the level is that of the winding sum so far (none right of the last
    // crossing). A pixel without crossings lies in a run at one level; one with crossings gets
    // the integral of the level over its width in 1/256 levels, cut down to whole levels
    // (full from 255 on). That integral is the level at the pixel's left edge over its whole
    // width plus, for each crossing in it, the change of level there over the rest of the
    // width: each crossing adds its part to its pixel, in order, without a branch.
    auto* area = areas.data();
    auto* cover = covers.data();
    auto* pixels = rowPixels.data();
    int winding = 0, level = 0, count = 0, previous = -1;
    const auto* last = end - 1;
    for (const auto* c = begin; c != end; ++c)
    {
        winding += c->winding;
        const int next = c == last ? 0 : levelOf (winding);
        const int change = next - level;
        level = next;
        const int pixel = c->x >> 8;
        cover[pixel] += change;
        area[pixel] += change * (subRows - (c->x & (subRows - 1)));
        pixels[count] = pixel; // the pixels with crossings, each once
        count += pixel != previous;
        previous = pixel;
    }
    pixels[count] = previous + 1;

    // Each pixel's weight in the blend, from the first crossing to the last, then all blended
    // at once.
    auto* weight = weights.data();
    level = 0;
    for (int i = 0; i < count; ++i)
    {
        const int pixel = pixels[i];
        weight[pixel] = pixelWeight ((level * subRows + area[pixel]) >> 8);
        level += cover[pixel];
        area[pixel] = 0;
        cover[pixel] = 0;

        const auto run = paint.runWeight[level];
        auto* out = weight + pixel + 1;
        for (int k = 0; k < runWrite; ++k)
            out[k] = run;
        for (int k = runWrite, length = pixels[i + 1] - pixel - 1; k < length; ++k)
            out[k] = run;
    }
    blendWeighted (reinterpret_cast<juce::uint32*> (line + pixels[0]), weight + pixels[0], previous + 1 - pixels[0],
                   paint.colour.getEvenBytes(), paint.colour.getOddBytes());
}
} // namespace kvui

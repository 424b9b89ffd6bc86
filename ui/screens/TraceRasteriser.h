#pragma once

// kvui::TraceRasteriser: fills and strokes paths into a premultiplied ARGB picture with the
// pixels of the framework's software renderer, for less work. The response trace is
// restroked on every frame while a comb drifts: three wide strokes of a 640-point line whose
// outlines cross every row hundreds of times, and the framework sorts each row's crossings
// with a general sort. Here the crossings are made the same way (the same outline, the same
// points at the same sub-row weights; only the joints' round parts are placed by rotation
// from each side's direction, found once for all strokes of a line, rather than a sine and
// cosine per point: within about 1e-4 pixel, so a pixel may differ by a level or two) but put
// in order of x by counting, and each crossing's change of level is added to its pixel
// without a branch. Each pixel then gets the same coverage and the same blend, a row blended
// in one pass. A stroke's outline (the stroker's offset sides, joints and round ends) goes
// straight into crossings, without a path built and flattened again. The glow under the
// trace (a gradient running down) is filled the same way, each row in the colour the
// framework's gradient gives it.
//
// Nothing is clipped but the picture's own bounds, as on a freshly made layer. Message
// thread only; the buffers are kept from call to call.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kvui
{
class TraceRasteriser
{
public:
    // Fills `shape` (component units, non-zero winding), drawn at `scale` device pixels per
    // unit, over `image` in `colour`.
    void fill (juce::Image& image, const juce::Path& shape, float scale, juce::Colour colour);

    // Fills `shape` as above with `gradient` (component units), as Graphics::setGradientFill
    // then fillPath do. Gradients that run straight down give each row one colour, taken from
    // the framework's own gradient lookup; any other goes through the framework's renderer.
    void fill (juce::Image& image, const juce::Path& shape, float scale, const juce::ColourGradient& gradient);

    // Strokes `line` `width` units wide, with curved joints and rounded ends, as fill does.
    void stroke (juce::Image& image, const juce::Path& line, float width, float scale, juce::Colour colour);

    // The same at `scaleX` by `scaleY` device pixels per unit, as through a Graphics scaled by
    // that pair: for a picture whose whole pixels are not an exact multiple of the component's
    // size in both directions.
    void fill (juce::Image& image, const juce::Path& shape, float scaleX, float scaleY, juce::Colour colour);
    void fill (juce::Image& image, const juce::Path& shape, float scaleX, float scaleY,
               const juce::ColourGradient& gradient);
    void stroke (juce::Image& image, const juce::Path& line, float width, float scaleX, float scaleY,
                 juce::Colour colour);

private:
    // Where an outline crosses a row: x in 1/256 pixel, the winding weighted by the number of
    // the row's 256 sub-rows it stands for (negative going up).
    struct Crossing
    {
        int x;
        std::int16_t winding;
        std::uint16_t row;
    };

    static bool canDraw (const juce::Image&, const juce::Path&, float scaleX, float scaleY);
    void beginCrossings (const juce::Image&, float scaleX, float scaleY);
    void addPathEdges (const juce::Path&);
    void addEdge (float x1, float y1, float x2, float y2); // device pixels
    // The same with the ends' heights in sub-rows given (rounded, and not the same).
    void addEdge (float x1, float y1, int subRow1, float x2, float y2, int subRow2);
    void growCrossings (size_t more);

    // A stroke's outline, straight into crossings. The line is laid out once for every stroke
    // of it (false when it is not one open line), then each width's sides are walked.
    struct Direction
    {
        float angle; // of a side from the line, as the stroker finds it
        double sine, cosine; // of that angle
    };
    struct Piece
    {
        juce::Point<float> from, to;
        float dx, dy, length;
        Direction left, right;
    };
    struct Side
    {
        juce::Point<float> from, to, left1, left2, right1, right2;
        const Piece* piece;
    };
    bool layOut (const juce::Path& line);
    void addStrokeEdges (float halfWidth);
    void joint (juce::Point<float> a1, juce::Point<float> a2, juce::Point<float> b1, juce::Point<float> b2,
                juce::Point<float> centre, float radius, const Direction& fromSide, const Direction& toSide);
    static constexpr float arcStep = 0.1f; // radians between the points of a joint's round part
    void arc (juce::Point<float> centre, float radius, float from, float to, const Direction& start, double turn);
    bool crossesParallel (juce::Point<float> a1, juce::Point<float> a2, juce::Point<float> b1, juce::Point<float> b2);
    void roundEnd (juce::Point<float> from, juce::Point<float> to, float halfWidth);
    void outlineTo (juce::Point<float>);
    void movePen (juce::Point<float>);

    // How the scan conversion's levels reach the pixels: as the framework's solid-colour and
    // gradient fillers blend them.
    struct SolidPaint;
    struct RowGradientPaint;
    template <typename Paint>
    void blendCrossings (juce::Image&, Paint&);
    void sortCrossings (int width);
    template <typename Paint>
    void blendRow (juce::PixelARGB* line, const Crossing* begin, const Crossing* end, const Paint&);
    bool rowColoursOf (const juce::ColourGradient&, int height); // at toDevice

    juce::Path outline, cap;
    std::vector<Piece> pieces;
    std::vector<Side> sides;
    juce::Path laidOutLine; // the line `pieces` were laid out from, at laidOutAccuracy
    float laidOutAccuracy = 0.0f;
    bool laidOutIsOneLine = false;
    struct Pen
    {
        float x, y; // device pixels
        int subRow; // y in sub-rows, rounded
    } pen {};
    juce::AffineTransform toDevice; // component units to device pixels
    float accuracy = 1.0f; // the renderer's measure of that transform's scale
    int rows = 0, rightLimit = 0, heightLimit = 0;
    std::vector<Crossing> crossings, byRow, sorted; // crossings holds those up to crossingEnd
    Crossing *crossingEnd = nullptr, *crossingLimit = nullptr;
    std::vector<int> rowStart, pixelStart;
    std::array<int, 257> withinStart {};
    std::vector<juce::PixelARGB> rowColours; // a gradient's colour on each row
    // A row's work (see blendRow): its pixels' weights in the blend, the changes of level in
    // each pixel, the pixels with crossings.
    std::vector<std::uint16_t> weights;
    std::vector<int> areas, covers, rowPixels;
    static const std::array<int, 256> stepSizes, stepsInRow;
};
} // namespace kvui

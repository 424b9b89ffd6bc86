// The trace rasteriser against the framework's renderer: the same response traces stroked
// and the same shapes filled both ways, at every device scale the editor offers, must give
// the same pixels (at most 2 levels apart in any channel).

#include <gtest/gtest.h>

#include "tests/support/EachPixelTarget.h"
#include "ui/look/Palette.h"
#include "ui/screens/CrtScreen.h"
#include "ui/screens/ResponseCurve.h"
#include "ui/screens/TraceRasteriser.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr float screenWidth = 565.0f, screenHeight = 200.0f;
const float scales[] = { 1.0f, 1.5f, 1.75f, 2.0f };

std::vector<float> responseOf (int density, float feedback, float drift, double time, float offsetDb = 0.0f)
{
    kv::CombParams p;
    p.density = density;
    p.feedback = feedback;
    p.drift = drift;
    std::vector<float> out;
    kvui::responseCurve (p, 48000.0, time, out);
    for (auto& v : out)
        v += offsetDb;
    return out;
}

// The trace's line through `fraction` of `values`, laid out as the response screen lays it.
juce::Path traceLine (const std::vector<float>& values, float fraction)
{
    const auto plot = kvui::CrtScreen::plotArea (screenWidth, screenHeight);
    const int last = (int) values.size() - 1;
    const int count = std::min (last, (int) std::ceil (fraction * (float) last));
    juce::Path line;
    line.startNewSubPath (plot.getX(), kvui::CrtScreen::levelY (plot, values[0]));
    for (int i = 1; i <= count; ++i)
        line.lineTo (plot.getX() + plot.getWidth() * (float) i / (float) last,
                     kvui::CrtScreen::levelY (plot, values[(size_t) i]));
    return line;
}

// A picture of the screen's size at `scale`, with a faint wash already on it so that the
// blend over existing pixels counts too.
juce::Image washedPicture (float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (screenWidth * scale),
                       juce::roundToInt (screenHeight * scale), true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (kvui::phosphor.withAlpha (0.2f), 0.0f, 0.0f,
                                             juce::Colours::black.withAlpha (0.05f), 0.0f, (float) image.getHeight(),
                                             false));
    g.fillRect (image.getBounds().withTrimmedTop (image.getHeight() / 3));
    return image;
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth() * 4; ++x)
            worst = std::max (worst, std::abs ((int) da.getLinePointer (y)[x] - (int) db.getLinePointer (y)[x]));
    return worst;
}

bool anyPixel (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

// A 100 x 60 picture drawn in `colour` at `scale` by the framework (`framework` draws in
// component units) and by the rasteriser (`own`).
template <typename Framework, typename Own>
std::pair<juce::Image, juce::Image> bothWays (float scale, juce::Colour colour, Framework&& framework, Own&& own)
{
    juce::Image expected (juce::Image::ARGB, juce::roundToInt (100 * scale), juce::roundToInt (60 * scale), true);
    auto drawn = expected.createCopy();
    {
        juce::Graphics g (expected);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (colour);
        framework (g);
    }
    own (drawn);
    return { expected, drawn };
}

struct Trace
{
    std::string name;
    std::vector<float> values;
    float fraction;
};

std::vector<Trace> traces()
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto holed = responseOf (6, 0.85f, 0.1f, 0.0);
    for (size_t i = 100; i < 140; ++i)
        holed[i] = (i % 3 == 0) ? nan : (i % 3 == 1 ? -inf : inf); // held to the plot's edges

    return {
        { "flat at 0 dB", std::vector<float> (640, 0.0f), 1.0f },
        { "the factory comb", responseOf (6, 0.85f, 0.1f, 0.0), 1.0f },
        { "16 voices, steep peaks, drifting", responseOf (16, 0.97f, 0.6f, 3.7), 1.0f },
        { "6 voices drifting hard", responseOf (6, 0.92f, 1.0f, 7.3), 1.0f },
        { "peaks clipped at the top", responseOf (16, 0.95f, 0.6f, 1.3, 14.0f), 1.0f },
        { "sunk to the bottom", responseOf (8, 0.9f, 0.3f, 2.0, -40.0f), 1.0f },
        { "non-finite levels", holed, 1.0f },
        { "partly drawn in a sweep", responseOf (16, 0.95f, 0.6f, 0.5), 0.37f },
        { "one segment", responseOf (16, 0.95f, 0.6f, 0.5), 0.001f },
    };
}

// The glow under a trace's line: down to the plot's bottom and back, in the screen's gradient.
juce::Path glowUnder (const juce::Path& line)
{
    const auto plot = kvui::CrtScreen::plotArea (screenWidth, screenHeight);
    auto glow = line;
    glow.lineTo (line.getCurrentPosition().x, plot.getBottom());
    glow.lineTo (plot.getX(), plot.getBottom());
    glow.closeSubPath();
    return glow;
}

juce::ColourGradient glowGradient (float strength)
{
    const auto plot = kvui::CrtScreen::plotArea (screenWidth, screenHeight);
    return juce::ColourGradient (kvui::phosphor.withAlpha (0.16f * strength), 0.0f, plot.getY(),
                                 kvui::phosphor.withAlpha ((juce::uint8) 0x03), 0.0f, plot.getBottom(), false);
}

// The screen's three strokes at `strength`, widest and faintest first.
struct Stroke
{
    juce::Colour colour;
    float width;
};
std::vector<Stroke> screenStrokes (float strength)
{
    return { { kvui::phosphor.withAlpha (0.1f * strength), 7.0f },
             { kvui::phosphor.withAlpha (0.28f * strength), 3.6f },
             { kvui::phosphor.brighter (0.4f).withAlpha (strength), 1.6f } };
}

// The screen's picture of a trace at `strength`: the glow's gradient fill, then the three
// strokes; by the framework into `g` (component units) ...
void drawTraceWithFramework (juce::Graphics& g, const juce::Path& line, float strength)
{
    g.setGradientFill (glowGradient (strength));
    g.fillPath (glowUnder (line));
    for (const auto& s : screenStrokes (strength))
    {
        g.setColour (s.colour);
        g.strokePath (line,
                      juce::PathStrokeType (s.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// ... and by the rasteriser at `scaleX` by `scaleY` device pixels per unit.
void drawTraceWithRasteriser (kvui::TraceRasteriser& rasteriser, juce::Image& image, const juce::Path& line,
                              float scaleX, float scaleY, float strength)
{
    rasteriser.fill (image, glowUnder (line), scaleX, scaleY, glowGradient (strength));
    for (const auto& s : screenStrokes (strength))
        rasteriser.stroke (image, line, s.width, scaleX, scaleY, s.colour);
}

TEST (TraceRasteriser, DrawsTheScreensTracesAsTheFrameworkDoes)
{
    // The trace layer's picture, through the one-scale calls the layer makes, with each build
    // of the pixel loops this processor runs.
    const auto strokes = screenStrokes (1.0f);

    kvui::TraceRasteriser rasteriser; // one for all cases: nothing may leak from one to the next
    const EachPixelTarget targets;
    for (const auto target : targets.targets)
        for (const auto& trace : traces())
            for (const float scale : scales)
            {
                kvui::pixels::use (target);
                SCOPED_TRACE (trace.name + " at scale " + std::to_string (scale) + ", pixel loops "
                              + std::to_string ((int) target));
                const auto line = traceLine (trace.values, trace.fraction);

                auto expected = washedPicture (scale);
                {
                    juce::Graphics g (expected);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    drawTraceWithFramework (g, line, 1.0f);
                }

                auto drawn = washedPicture (scale);
                rasteriser.fill (drawn, glowUnder (line), scale, glowGradient (1.0f));
                for (const auto& s : strokes)
                    rasteriser.stroke (drawn, line, s.width, scale, s.colour);

                EXPECT_LE (largestDifference (expected, drawn), 2);
            }
}

TEST (TraceRasteriser, DrawsGrowingTracesIntoTheScreensFrameAsTheFrameworkDoes)
{
    // During a sweep the growing trace is drawn straight into the screen's composed frame at
    // the frame's flicker. The renderer drew it there through the frame's transform (whole
    // pixels over units: 848 / 565 across but 300 / 200 down at scale 1.5) and clipped to the
    // rounded outline; the rasteriser, given the same pair of scales, must lay the same pixels.
    const auto outline = []
    {
        juce::Path p;
        p.addRoundedRectangle (0.0f, 0.0f, screenWidth, screenHeight, kvui::CrtScreen::corner);
        return p;
    }();
    const float strength = 0.87f;

    kvui::TraceRasteriser rasteriser;
    for (const auto& trace : traces())
        for (const float shown : { 0.3f, 0.8f })
            for (const float scale : scales)
            {
                SCOPED_TRACE (trace.name + ", " + std::to_string (shown) + " of it shown at scale "
                              + std::to_string (scale));
                const auto line = traceLine (trace.values, shown * trace.fraction);

                auto expected = washedPicture (scale);
                const float scaleX = (float) expected.getWidth() / screenWidth;
                const float scaleY = (float) expected.getHeight() / screenHeight;
                {
                    juce::Graphics g (expected);
                    g.addTransform (juce::AffineTransform::scale (scaleX, scaleY));
                    g.reduceClipRegion (outline);
                    drawTraceWithFramework (g, line, strength);
                }

                auto drawn = washedPicture (scale);
                drawTraceWithRasteriser (rasteriser, drawn, line, scaleX, scaleY, strength);

                EXPECT_LE (largestDifference (expected, drawn), 2);
            }
}

TEST (TraceRasteriser, StrokesOddLinesAsTheFrameworkDoes)
{
    // Joints the screen's traces seldom make (a turn back on itself, axis-parallel and
    // colinear pieces, a repeated point, pieces shorter than the stroker keeps), a dot, and
    // paths that are not one open line (closed, two pieces), at two widths.
    juce::Path back, axes, repeated, tiny, dot, closed, twoPieces;
    back.startNewSubPath (10.0f, 20.0f);
    back.lineTo (60.0f, 20.0f);
    back.lineTo (30.0f, 20.0f);
    back.lineTo (30.5f, 45.0f);
    back.lineTo (30.5f, 10.0f);
    axes.startNewSubPath (5.0f, 5.0f);
    axes.lineTo (40.0f, 5.0f);
    axes.lineTo (40.0f, 40.0f);
    axes.lineTo (80.0f, 40.0f);
    axes.lineTo (90.0f, 30.0f);
    axes.lineTo (95.0f, 25.0f);
    repeated.startNewSubPath (20.0f, 50.0f);
    repeated.lineTo (40.0f, 10.0f);
    repeated.lineTo (40.0f, 10.0f);
    repeated.lineTo (70.0f, 50.0f);
    tiny.startNewSubPath (20.0f, 30.0f);
    for (int i = 1; i < 40; ++i)
        tiny.lineTo (20.0f + 0.004f * (float) i, 30.0f + ((i % 2) != 0 ? 0.003f : 0.0f));
    tiny.lineTo (70.0f, 35.0f);
    dot.startNewSubPath (50.0f, 30.0f);
    dot.lineTo (50.0f, 30.0f);
    closed.addTriangle (15.0f, 10.0f, 85.0f, 25.0f, 30.0f, 50.0f);
    twoPieces.startNewSubPath (10.0f, 10.0f);
    twoPieces.lineTo (50.0f, 45.0f);
    twoPieces.startNewSubPath (60.0f, 45.0f);
    twoPieces.lineTo (90.0f, 12.0f);

    const struct
    {
        const char* name;
        juce::Path line;
        bool drawsSomething;
    } cases[] = {
        { "turning back", back, true },   { "along the axes", axes, true }, { "a repeated point", repeated, true },
        { "tiny pieces", tiny, true },    { "a dot", dot, false },          { "closed", closed, true },
        { "two pieces", twoPieces, true }
    };

    kvui::TraceRasteriser rasteriser;
    for (const auto& c : cases)
        for (const float scale : scales)
            for (const float width : { 7.0f, 1.6f })
            {
                SCOPED_TRACE (std::string (c.name) + " at scale " + std::to_string (scale) + ", width "
                              + std::to_string (width));
                const auto colour = juce::Colour (0xa0b0ff80);
                const auto [expected, drawn] = bothWays (
                    scale, colour,
                    [&] (juce::Graphics& g) {
                        g.strokePath (
                            c.line,
                            juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                    },
                    [&] (juce::Image& image) { rasteriser.stroke (image, c.line, width, scale, colour); });
                EXPECT_LE (largestDifference (expected, drawn), 2);
                EXPECT_EQ (anyPixel (drawn), c.drawsSomething); // a line of no length draws nothing
            }
}

TEST (TraceRasteriser, FillsShapesAsTheFrameworkDoes)
{
    // Non-zero winding where outlines overlap, pictures' edges cutting shapes, a shape inside
    // one pixel, and a shape wholly outside; in a solid colour and in gradients (those that do
    // not run straight down are the framework's own fill).
    juce::Path star;
    star.addStar ({ 40.3f, 30.7f }, 7, 8.0f, 26.0f, 0.3f);
    juce::Path twice; // the same square twice: winding 2 inside
    twice.addRectangle (10.2f, 10.6f, 30.0f, 20.5f);
    twice.addRectangle (20.7f, 15.1f, 30.0f, 20.5f);
    juce::Path beyond;
    beyond.addEllipse (-20.0f, -15.0f, 60.0f, 150.0f);
    beyond.addTriangle (90.0f, 10.0f, 140.0f, 40.0f, 95.0f, 70.0f);
    juce::Path speck;
    speck.addTriangle (5.1f, 5.1f, 5.6f, 5.3f, 5.2f, 5.8f);
    juce::Path outside;
    outside.addRectangle (200.0f, 200.0f, 10.0f, 10.0f);

    const struct
    {
        const char* name;
        juce::Path shape;
    } cases[] = { { "star", star },
                  { "overlap", twice },
                  { "beyond the edges", beyond },
                  { "speck", speck },
                  { "outside", outside } };

    const auto colour = juce::Colour (0xc040e070);
    auto stops = juce::ColourGradient (juce::Colour (0xff80ffa0), 3.0f, 12.3f, juce::Colour (0x2000ff40), 3.0f, 41.7f,
                                       false); // shorter than the picture: held at both ends
    stops.addColour (0.3, juce::Colour (0x9030c060));
    const struct
    {
        const char* name;
        std::optional<juce::ColourGradient> gradient;
    } paints[] = {
        { "solid", std::nullopt },
        { "gradient down", stops },
        { "gradient up", juce::ColourGradient (colour, 50.0f, 55.5f, juce::Colour (0x40102030), 50.0f, 4.0f, false) },
        { "gradient across",
          juce::ColourGradient (colour, 0.0f, 0.0f, juce::Colour (0x10ffffff), 90.0f, 40.0f, false) },
        { "radial", juce::ColourGradient (colour, 40.0f, 30.0f, juce::Colour (0x10ffffff), 70.0f, 30.0f, true) },
    };

    kvui::TraceRasteriser rasteriser;
    for (const auto& c : cases)
        for (const auto& paint : paints)
            for (const float scale : scales)
            {
                SCOPED_TRACE (std::string (c.name) + ", " + paint.name + " at scale " + std::to_string (scale));
                const auto [expected, drawn] = bothWays (
                    scale, colour,
                    [&] (juce::Graphics& g)
                    {
                        if (paint.gradient)
                            g.setGradientFill (*paint.gradient);
                        g.fillPath (c.shape);
                    },
                    [&] (juce::Image& image)
                    {
                        if (paint.gradient)
                            rasteriser.fill (image, c.shape, scale, *paint.gradient);
                        else
                            rasteriser.fill (image, c.shape, scale, colour);
                    });
                EXPECT_LE (largestDifference (expected, drawn), 2);
                EXPECT_EQ (anyPixel (drawn), std::string (c.name) != "outside");
            }
}
} // namespace

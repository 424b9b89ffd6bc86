/*
 * Paints a rounded oscilloscope-style screen in layers. beginScope clips to the rounded outline
 * and fills a radial gradient; the caller then draws the grid, traces, playhead and markers inside
 * a ScopePlot; endScope lays scan lines, a vignette, a top sheen and a dark rim over them.
 * beginScope reduces the clip and nothing here restores it, so the clip holds for everything drawn
 * afterwards on the same Graphics. ScopeTrace builds a line and a filled area over the same
 * points.
 */
#include "ui/ScopeFrame.h"

namespace kvui
{
namespace
{
constexpr float corner = 10.0f;
} // namespace

// The plot is the screen less 18 px across and 24 px down, never negative: a 100 x 60 screen gives
// an 82 x 36 plot.
ScopePlot::ScopePlot (int width, int height)
    : w ((float) juce::jmax (0, width - 18)),
      h ((float) juce::jmax (0, height - 24))
{
}

void beginScope (juce::Graphics& g, int width, int height, juce::Colour centre, juce::Colour cornerColour)
{
    const auto w = (float) width, h = (float) height;

    juce::Path outline;
    outline.addRoundedRectangle (0.0f, 0.0f, w, h, corner);
    g.reduceClipRegion (outline);

    // A gradient between coincident points has no direction; an empty screen shows nothing anyway.
    if (width <= 0 || height <= 0)
        return;

    // The gradient is radial from the middle to the top-left corner, so by symmetry its radius
    // reaches all four corners.
    g.setGradientFill (juce::ColourGradient (centre, w * 0.5f, h * 0.5f, cornerColour, 0.0f, 0.0f, true));
    g.fillRect (0.0f, 0.0f, w, h);
}

void drawScopeGrid (juce::Graphics& g, const ScopePlot& plot, juce::Colour ink)
{
    g.setColour (ink.withAlpha ((juce::uint8) 0x1f));

    // Seven vertical lines split the width into eighths and three horizontal ones split the height
    // into quarters. Positions are truncated to whole pixels so each 1 px line stays crisp: w 200
    // at x 0 puts lines at 25, 50 ... 175.
    if (plot.h > 0.0f)
        for (int k = 1; k <= 7; ++k)
            g.fillRect ((float) (int) (plot.x + (float) k * 0.125f * plot.w), plot.y, 1.0f, plot.h);

    if (plot.w > 0.0f)
        for (int k = 1; k <= 3; ++k)
            g.fillRect (plot.x, (float) (int) (plot.y + (float) k * 0.25f * plot.h), plot.w, 1.0f);
}

void ScopeTrace::start (juce::Point<float> p)
{
    // Both paths restart together, so the area's top edge follows the line exactly.
    line.clear();
    area.clear();
    line.startNewSubPath (p);
    area.startNewSubPath (p);
}

void ScopeTrace::lineTo (juce::Point<float> p)
{
    line.lineTo (p);
    area.lineTo (p);
}

void ScopeTrace::draw (juce::Graphics& g, const ScopePlot& plot, juce::Colour ink)
{
    // Call start before each draw. The area is closed in place, running down to the plot bottom at
    // the right edge and back along it to the left edge.
    area.lineTo (plot.x + plot.w, plot.bottom());
    area.lineTo (plot.x, plot.bottom());
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (ink.withAlpha ((juce::uint8) 0x33), 0.0f, plot.y,
                                             ink.withAlpha ((juce::uint8) 0x05), 0.0f, plot.bottom(), false));
    g.fillPath (area);

    // Three passes, from wide and faint to thin and bright, make a glow around the trace.
    const auto stroke = [&] (juce::Colour c, float thickness)
    {
        g.setColour (c);
        g.strokePath (line, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    stroke (ink.withAlpha ((juce::uint8) 0x1f), 6.0f);
    stroke (ink.withAlpha ((juce::uint8) 0x4c), 3.2f);
    stroke (ink.brighter (0.3f), 1.5f);
}

void drawScopePlayhead (juce::Graphics& g, const ScopePlot& plot, juce::Point<float> dot)
{
    if (plot.h > 0.0f)
    {
        // The vertical playhead line is snapped to a whole pixel and skipped for an empty plot;
        // the 5 px dot is drawn either way.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.fillRect ((float) (int) dot.x, plot.y, 1.0f, plot.h);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (dot));
}

void drawScopeMarker (juce::Graphics& g, juce::Point<float> centre, juce::Colour ink, juce::Colour background, bool active)
{
    // A faint 12 px halo comes first. Then a 7 px disc filled with the background hides the trace
    // beneath it, ringed in white when active.
    g.setColour (ink.withAlpha ((juce::uint8) 0x40));
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre));

    const auto disc = juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre);
    g.setColour (background);
    g.fillEllipse (disc);
    g.setColour (active ? juce::Colours::white : ink.brighter (0.4f));
    g.drawEllipse (disc, 1.4f);
}

void endScope (juce::Graphics& g, int width, int height)
{
    // Skipped on an empty size, matching beginScope's early return.
    if (width <= 0 || height <= 0)
        return;

    const auto w = (float) width, h = (float) height;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    // A dark 1 px line on every third row imitates scan lines.
    for (int y = 0; y < height; y += 3)
        g.fillRect (0, y, width, 1);

    juce::ColourGradient vignette (juce::Colours::transparentBlack, w * 0.5f, h * 0.5f,
                                   juce::Colours::black.withAlpha ((juce::uint8) 0x99), 0.0f, 0.0f, true);
    // The vignette stays clear out to 60% of the way to the corners and darkens only beyond that.
    vignette.addColour (0.6, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillRect (0.0f, 0.0f, w, h);

    // A faint white sheen fades out over the top 45% of the height.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0f), 0.0f, 0.0f,
                                             juce::Colours::transparentWhite, 0.0f, 0.45f * h, false));
    g.fillRect (0.0f, 0.0f, w, 0.45f * h);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    // The rim is inset by one pixel so the 2.5 px stroke lies inside the rounded clip.
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), corner, 2.5f);
}
} // namespace kvui

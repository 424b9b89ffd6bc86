/*
 * Holds the drawing shared by the LFO and envelope screens. A screen builds a ScopeTrace with
 * start, then lineTo for each point, then draw, which closes the fill area and strokes the line. A
 * ScopeLayer keeps a device-resolution picture: isStale compares the size, device scale and shown
 * bytes with the last ones and, when any differ, hands back a cleared picture that the template
 * draw paints through a scale transform; drawPicture then copies it back at 1/scale.
 */
#include "ui/screens/ScopeFrame.h"

#include "ui/look/DevicePixels.h"

#include <cmath>
#include <cstring>

namespace kvui
{
namespace
{
constexpr float corner = scopeCorner;
} // namespace

// Insets of 9 left and right, 16 at the top and 8 at the bottom: a 200 x 100 screen gives a 182 x
// 76 plot at (9, 16), and a screen narrower than 18 gives width 0.
ScopePlot::ScopePlot (int width, int height)
    : w ((float) juce::jmax (0, width - 18))
    , h ((float) juce::jmax (0, height - 24))
{
}

//==============================================================================
void ScopeTrace::start (juce::Point<float> p)
{
    // Both paths are cleared so that a new curve never extends the previous frame's.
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
    // The area is closed only here, after the last point, down the plot's right edge and back
    // along its bottom; the line stays open for stroking.
    area.lineTo (plot.x + plot.w, plot.bottom());
    area.lineTo (plot.x, plot.bottom());
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (ink.withAlpha ((juce::uint8) 0x33), 0.0f, plot.y,
                                             ink.withAlpha ((juce::uint8) 0x05), 0.0f, plot.bottom(), false));
    g.fillPath (area);

    const auto stroke = [&] (juce::Colour c, float thickness)
    {
        g.setColour (c);
        g.strokePath (line,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    // Widest and faintest first, so each narrower stroke lies on the one before it.
    stroke (ink.withAlpha ((juce::uint8) 0x1f), 6.0f);
    stroke (ink.withAlpha ((juce::uint8) 0x4c), 3.2f);
    stroke (ink.brighter (0.3f), 1.5f);
}

//==============================================================================
bool ScopeLayer::isStale (juce::Graphics& g, int w, int h, const void* shows, size_t showsSize)
{
    const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Two empty `shows` match without calling memcmp on them.
    const bool sameShown =
        shown.size() == showsSize && (showsSize == 0 || std::memcmp (shown.data(), shows, showsSize) == 0);

    if (picture.isValid() && w == width && h == height && sameDeviceScale (deviceScale, scale) && sameShown)
        return false;

    width = w;
    height = h;
    // A zero, negative or non-finite device scale is kept as 1, so the picture size and the
    // 1/scale in drawPicture stay finite.
    scale = deviceScale > 0.0f && std::isfinite (deviceScale) ? deviceScale : 1.0f;
    shown.assign (static_cast<const unsigned char*> (shows), static_cast<const unsigned char*> (shows) + showsSize);

    // For example, a width of 182 at scale 1.5 needs ceil(273) = 273 device pixels.
    const int pw = (int) std::ceil ((float) w * scale), ph = (int) std::ceil ((float) h * scale);
    // An empty picture is dropped and reported as not stale, so nothing is painted and drawPicture
    // skips it.
    if (pw <= 0 || ph <= 0)
    {
        picture = {};
        return false;
    }

    // A picture of the same size is reused and cleared to transparent rather than allocated again.
    if (picture.getWidth() != pw || picture.getHeight() != ph)
        picture = juce::Image (juce::Image::ARGB, pw, ph, true);
    else
        picture.clear (picture.getBounds());
    return true;
}

void ScopeLayer::drawPicture (juce::Graphics& g) const
{
    // One picture pixel per device pixel: copied to the nearest pixel, never resampled.
    if (picture.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // Undoes the scale that draw applied while painting, bringing the picture back to
        // component units.
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));
    }
}

//==============================================================================
void clipScope (juce::Graphics& g, int width, int height)
{
    juce::Path outline;
    outline.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, corner);
    g.reduceClipRegion (outline);
}

void drawScopeBackground (juce::Graphics& g, int width, int height, juce::Colour centre, juce::Colour cornerColour,
                          juce::Colour ink)
{
    // A gradient between coincident points has no direction; an empty screen shows nothing anyway.
    if (width <= 0 || height <= 0)
        return;

    const auto w = (float) width, h = (float) height;
    g.setGradientFill (juce::ColourGradient (centre, w * 0.5f, h * 0.5f, cornerColour, 0.0f, 0.0f, true));
    g.fillRect (0.0f, 0.0f, w, h);

    const ScopePlot plot (width, height);
    g.setColour (ink.withAlpha ((juce::uint8) 0x1f));

    // Seven inner lines at eighths of the width, truncated to whole units so each 1-unit line
    // stays sharp.
    if (plot.h > 0.0f)
        for (int k = 1; k <= 7; ++k)
            g.fillRect ((float) (int) (plot.x + (float) k * 0.125f * plot.w), plot.y, 1.0f, plot.h);

    // Three inner lines at quarters of the height.
    if (plot.w > 0.0f)
        for (int k = 1; k <= 3; ++k)
            g.fillRect (plot.x, (float) (int) (plot.y + (float) k * 0.25f * plot.h), plot.w, 1.0f);
}

void drawScopePlayhead (juce::Graphics& g, const ScopePlot& plot, juce::Point<float> dot)
{
    if (plot.h > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        // Truncated to a whole unit, as the grid lines are.
        g.fillRect ((float) (int) dot.x, plot.y, 1.0f, plot.h);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (dot));
}

void drawScopeMarker (juce::Graphics& g, juce::Point<float> centre, juce::Colour ink, juce::Colour background,
                      bool active)
{
    g.setColour (ink.withAlpha ((juce::uint8) 0x40));
    // A 12-unit halo behind a 7-unit disc ringed with a 1.4-unit stroke.
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre));

    const auto disc = juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre);
    g.setColour (background);
    g.fillEllipse (disc);
    g.setColour (active ? juce::Colours::white : ink.brighter (0.4f));
    g.drawEllipse (disc, 1.4f);
}

void drawScopeGlass (juce::Graphics& g, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;

    const auto w = (float) width, h = (float) height;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    // One dark row in every three.
    for (int y = 0; y < height; y += 3)
        g.fillRect (0, y, width, 1);

    juce::ColourGradient vignette (juce::Colours::transparentBlack, w * 0.5f, h * 0.5f,
                                   juce::Colours::black.withAlpha ((juce::uint8) 0x99), 0.0f, 0.0f, true);
    // Transparent out to 60% of the way to the corners, then darkening towards them.
    vignette.addColour (0.6, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillRect (0.0f, 0.0f, w, h);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0f), 0.0f, 0.0f,
                                             juce::Colours::transparentWhite, 0.0f, 0.45f * h, false));
    // The reflection covers the top 45% of the screen.
    g.fillRect (0.0f, 0.0f, w, 0.45f * h);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    // Inset by one unit so the 2.5-unit bezel stays inside the clip; jmax keeps a tiny screen from
    // giving a negative size.
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), corner, 2.5f);
}
} // namespace kvui

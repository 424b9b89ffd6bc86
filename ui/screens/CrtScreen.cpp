/*
 * Paints the comb response screen: a grid and glass drawn once per size and scale, text layers
 * redrawn when their strings change, a response trace kept while it drifts only a little, and,
 * during a GENERATE episode, a growing curve, sweep head and noise. paint checks each cached layer
 * against the current device scale and size, then composeFrame copies the back layer into
 * frameLayer and lays each layer over it in the screen's order, with crtframe pixel loops for
 * cached pictures and a lazily made Graphics for moving parts. The finished frame reaches the
 * window in one drawImageTransformed. setRecord and setBehind only store state and mark what must
 * be redone; changeTime and now decide the moment of each frame. scratchPath and scratchFill are
 * shared by buildTrace and drawVoicing, so each use rebuilds them before reading.
 */
#include "ui/screens/CrtScreen.h"

#include "engine/VoiceDesign.h"
#include "ui/look/CopyingRenderer.h"
#include "ui/look/DevicePixels.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"
#include "ui/screens/CrtFrame.h"
#include "ui/screens/ResponseCurve.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace kvui
{
namespace
{
constexpr float corner = CrtScreen::corner;
// The plot's top left in component units; plotArea takes 28 off the width and 44 off the height,
// leaving 14 units on the right and 20 under the plot for the label strip.
constexpr float plotLeft = 14.0f, plotTop = 24.0f;
constexpr float topDb = CrtScreen::topDb, bottomDb = CrtScreen::bottomDb, dbSpan = topDb - bottomDb;
// Index of the last response point: point i sits at i / lastPoint of the plot's width, whatever
// the length of the vector being drawn.
constexpr int lastPoint = responsePoints - 1;

// A GENERATE episode: the noise fades over its first 0.3 s, the sweep waits 0.22 s and
// then crosses the plot in 0.83 s.
constexpr double episodeLength = 1.05, noiseLength = 0.3, sweepDelay = 0.22, sweepLength = 0.83;
constexpr float previousStrength = 0.22f; // the curve before GENERATE, under the sweep

// Colours of the background's centre and of the BYPASS warning's lines, text and box.
const juce::Colour backCentre { 0xff0d2412u };
const juce::Colour warning { 0xffff4632u };
const juce::Colour warningText { 0xffff6b5bu };
const juce::Colour warningBox { 0xeb120604u };

// Field by field, so that the padding between the flags and the voicing never counts.
bool sameRecord (const kv::CombParams& a, const kv::CombParams& b)
{
    // Bytes up to envOnKnobs are compared raw; the two flags are compared by value and the voicing
    // array raw, so identical bits (even a NaN) compare equal while -0 and +0 do not.
    constexpr auto head = offsetof (kv::CombParams, envOnKnobs);
    return std::memcmp (&a, &b, head) == 0 && a.envOnKnobs == b.envOnKnobs && a.envOnFreq == b.envOnFreq
        && std::memcmp (a.voicing, b.voicing, sizeof (a.voicing)) == 0;
}

// The plot's x grows with the logarithm of hz / 20: 20 Hz lies on the plot's left edge.
float xOfFrequency (juce::Rectangle<float> plot, double hz)
{
    return plot.getX() + plot.getWidth() * std::log ((float) hz / 20.0f) / kv::kLn1000f;
}

// Rounded rectangle over the whole component; used as the clip for the back, the glass and the
// frame's renderer.
juce::Path screenOutline (float w, float h)
{
    juce::Path p;
    p.addRoundedRectangle (0.0f, 0.0f, w, h, corner);
    return p;
}

// Makes `image` a clear layer covering `area` at `scale` pixels per unit: reallocated only
// when its pixel size changes, otherwise cleared where `drawn` says it holds pixels (all of
// it without one).
void clearLayer (juce::Image& image, juce::Rectangle<float> area, float scale,
                 const crtframe::Coverage* drawn = nullptr)
{
    // At least one pixel each way, so an empty area still gives a valid image; e.g. 300 units at
    // scale 1.25 give 375 pixels.
    const int w = juce::jmax (1, juce::roundToInt (area.getWidth() * scale));
    const int h = juce::jmax (1, juce::roundToInt (area.getHeight() * scale));
    // A new image is made already transparent, so it needs no clearing; otherwise only the last
    // drawn pixels are wiped when a coverage is given.
    if (! image.isValid() || image.getWidth() != w || image.getHeight() != h)
        image = juce::Image (juce::Image::ARGB, w, h, true);
    else if (drawn != nullptr)
        crtframe::clear (image, *drawn);
    else
        image.clear (image.getBounds());
}

// Paints `image` anew as a layer covering `area` at `scale` pixels per unit, in component
// units.
void redrawLayer (juce::Image& image, juce::Rectangle<float> area, float scale,
                  const std::function<void (juce::Graphics&)>& draw)
{
    clearLayer (image, area, scale);
    juce::Graphics g (image);
    // Translating first then scaling puts the area's top left at pixel (0, 0) and maps one unit to
    // `scale` pixels.
    g.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (scale));
    draw (g);
}

// A layer drawn back onto the area it was made for, at the current opacity.
void drawLayer (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    if (! image.isValid() || area.isEmpty())
        return;

    // Maps the image's pixels back onto the area's units, so a layer made at any scale covers the
    // same area; resampling follows g's quality.
    g.drawImageTransformed (image,
                            juce::AffineTransform::scale (area.getWidth() / (float) image.getWidth(),
                                                          area.getHeight() / (float) image.getHeight())
                                .translated (area.getX(), area.getY()));
}

// A line of text with a faint copy one unit lower, in the font of labelFont.
void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification justification, float height, float alpha)
{
    // labelFont shrinks the font when the text is wider than the area, down to a floor.
    g.setFont (CrtScreen::labelFont (text, area.getWidth(), height));
    // The faint copy is drawn first so the full text lies over it.
    g.setColour (phosphor.withAlpha (0.2f * alpha));
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);
    g.setColour (phosphor.withAlpha (alpha));
    g.drawText (text, area, justification, false);
}

// Limits a level in dB to [bottomDb, topDb], so levels above or below the plot draw on its top or
// bottom edge.
float clampedLevel (float level)
{
    return level >= topDb ? topDb : (level > bottomDb ? level : bottomDb); // NaN at the bottom
}

// The trace's three strokes, widest and faintest first.
struct TraceStroke
{
    juce::Colour colour;
    float width;
};
// Shared by drawCurve, drawGrowingCurve and drawCurveLayer so the three ways of drawing a curve
// look alike; `strength` scales each stroke's alpha.
std::array<TraceStroke, 3> traceStrokes (float strength)
{
    return { { { phosphor.withAlpha (0.1f * strength), 7.0f },
               { phosphor.withAlpha (0.28f * strength), 3.6f },
               { phosphor.brighter (0.4f).withAlpha (strength), 1.6f } } };
}
} // namespace

//==============================================================================
CrtScreen::CrtScreen()
{
    // Clicks go to whatever lies over or under the screen (the voicing pad, the buttons).
    setInterceptsMouseClicks (false, false);
}

void CrtScreen::compute (std::vector<float>& out, double timeSeconds) const
{
    responseCurve (params, sampleRate, timeSeconds, out);
}

juce::Rectangle<float> CrtScreen::plotArea (float width, float height)
{
    // Clamped at zero, so on a screen smaller than the margins the plot is empty and the grid
    // loops skip it.
    return { plotLeft, plotTop, juce::jmax (width - 28.0f, 0.0f), juce::jmax (height - 44.0f, 0.0f) };
}

void CrtScreen::setBehind (Behind pixels)
{
    behind = std::move (pixels);
    // The component claims opacity only while a source for the pixels behind it is set.
    setOpaque (behind != nullptr);
    layerScale = 0.0f; // the static layers take the new pixels at the next paint
    repaint();
}

bool CrtScreen::setRecord (const kv::CombParams& record, double rate)
{
    // A rate within half a hertz of the last one counts as unchanged, e.g. 44100 against 44100.3.
    const bool changed = ! sameRecord (record, params) || std::abs (rate - sampleRate) > 0.5;
    // OR-ed in, so an unchanged record after a changed one leaves dirty set.
    dirty = dirty || changed;
    // The record is stored even when unchanged.
    params = record;
    sampleRate = rate;
    return changed;
}

juce::Font CrtScreen::labelFont (const juce::String& text, float areaWidth, float height)
{
    // If the text is too wide the height is scaled by the ratio of widths: height 11, area 100,
    // text 150 gives 7.33, raised to the floor of 8.5, so very long text can still overflow.
    auto f = font (height, true);
    const float textWidth = f.getStringWidthFloat (text);
    if (textWidth > areaWidth)
        f = font (juce::jmax (height * areaWidth / textWidth, 8.5f), true);
    return f;
}

float CrtScreen::levelY (juce::Rectangle<float> plot, float level)
{
    // topDb lands on the plot's top and bottomDb on its bottom, linearly between.
    return plot.getBottom() - plot.getHeight() * (clampedLevel (level) - bottomDb) / dbSpan;
}

//==============================================================================
void CrtScreen::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The physical pixel scale of the context; zero, negative, NaN or infinite values fall back to
    // 1.
    float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (s > 0.0f && std::isfinite (s)))
        s = 1.0f;

    // The grid and glass layers depend only on scale and size, so they are rebuilt when either
    // changes or before the first paint.
    if (! backLayer.isValid() || ! sameDeviceScale (s, layerScale) || w != layerSize[0] || h != layerSize[1])
        drawStaticLayers (s, w, h);

    // The moment decides the noise and the sweep, and the trace layer is not kept while a sweep
    // runs.
    const auto moment = momentAt (now);
    updateTraceLayer (s, w, h, moment.sweep);

    // A non-finite reserve is taken as 0, so that the comparison with textReserve below can settle
    // instead of redrawing the text on every frame.
    const float reserve = std::isfinite (rightReserve) ? rightReserve : 0.0f;
    // Everything is redrawn on the first text paint or when scale or size changed; otherwise
    // drawTextLayers redraws only the layers whose strings or reserve differ.
    const bool allText = ! textDrawn || ! sameDeviceScale (s, textScale) || w != textSize[0] || h != textSize[1];
    if (allText || title != textTitle || leftLabel != textLeft || status != textStatus || reserve != textReserve)
        drawTextLayers (s, w, h, reserve, allText);

    composeFrame (s, w, h, moment);

    // The frame is already at device resolution, so the draw maps pixels almost one to one and
    // low-quality resampling suffices.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    drawLayer (g, frameLayer, getLocalBounds().toFloat());
}

CrtScreen::Moment CrtScreen::momentAt (double time) const
{
    Moment m;
    // A non-finite time is treated as 0, which keeps the sines and the episode test finite.
    m.t = std::isfinite (time) ? time : 0.0;
    // A product of two sines in [-1, 1], so flicker stays within [0.86, 1.0].
    m.flicker = (float) (0.93 + 0.07 * std::sin (47.0 * m.t) * std::sin (13.0 * m.t));
    const double d = m.t - changeTime;
    // d is the time since the last change; outside [0, episodeLength) the Moment keeps its default
    // noise and sweep.
    if (d >= 0.0 && d < episodeLength)
    {
        m.noise = (float) juce::jmax (1.0 - d / noiseLength, 0.0);
        // The sweep stays at 0 for the delay, then grows: at d = 0.635 it is (0.635 - 0.22) / 0.83
        // = 0.5; at 1.05 it reaches 1.
        m.sweep = (float) juce::jlimit (0.0, 1.0, (d - sweepDelay) / sweepLength);
    }
    return m;
}

void CrtScreen::updateTraceLayer (float s, int w, int h, float sweep)
{
    // The cached trace, redrawn only when the curve moved visibly; during a sweep the curves
    // are drawn as they grow instead.
    if (sweep < 1.0f)
        traceCurve.clear();
    else if (curve.empty())
    {
        // With no curve there is no trace, and composeFrame lays nothing.
        traceLayer = {};
        traceCurve.clear();
    }
    else if (! traceStillFits (s, w, h))
    {
        // The curve is stored so that later frames can compare against what the layer shows.
        traceCurve = curve;
        traceScale = s;
        traceSize[0] = w;
        traceSize[1] = h;
        drawCurveLayer (traceLayer, traceCoverage, curve, 1.0f, s);
    }
}

void CrtScreen::updatePreviousLayer (float s, int w, int h)
{
    // The curve before GENERATE does not change during the sweep: drawn once, faint, and
    // laid at each frame's flicker like the trace.
    if (previousLayer.isValid() && previousShown == previous && sameDeviceScale (s, previousScale)
        && w == previousSize[0] && h == previousSize[1])
        return;

    previousShown = previous;
    previousScale = s;
    previousSize[0] = w;
    previousSize[1] = h;
    drawCurveLayer (previousLayer, previousCoverage, previous, previousStrength, s);
}

void CrtScreen::composeFrame (float s, int w, int h, const Moment& m)
{
    // The frame is composed at device resolution, layer over layer in the screen's order,
    // and reaches the window as one picture. What moves freely (the growing curves, the
    // voicing, the sweep head, the noise, the BYPASS warning) is drawn into it by the
    // renderer, clipped to the outline, in its place in that order.
    if (frameLayer.getBounds() != backLayer.getBounds())
        frameLayer = juce::Image (juce::Image::ARGB, backLayer.getWidth(), backLayer.getHeight(), false);
    crtframe::copy (frameLayer, backLayer);

    // The renderer's transform: the frame's whole pixels over the component's units, which
    // differs a little from the device scale when that product is not whole.
    const float frameScaleX = (float) frameLayer.getWidth() / (float) juce::jmax (1, w);
    const float frameScaleY = (float) frameLayer.getHeight() / (float) juce::jmax (1, h);
    std::optional<juce::Graphics> direct;
    // The Graphics is made on first use only, so frames with no freely moving parts never build
    // one; its transform and outline clip are set once.
    auto renderer = [&]() -> juce::Graphics&
    {
        if (! direct)
        {
            direct.emplace (frameLayer);
            direct->addTransform (juce::AffineTransform::scale (frameScaleX, frameScaleY));
            direct->reduceClipRegion (screenOutline ((float) w, (float) h));
        }
        return *direct;
    };
    auto layerOver =
        [&] (const juce::Image& layer, const crtframe::Coverage& coverage, juce::Rectangle<float> area, float opacity)
    {
        // The area's top left is converted to device pixels by devicePosition; layers with no
        // pixels or no area are skipped.
        if (layer.isValid() && ! area.isEmpty())
            crtframe::over (frameLayer, layer, coverage, devicePosition (area.getX() * s),
                            devicePosition (area.getY() * s), opacity);
    };

    if (m.sweep < 1.0f)
    {
        if (! previous.empty())
        {
            updatePreviousLayer (s, w, h);
            // The previous layer covers the whole component, so it lies at (0, 0).
            crtframe::over (frameLayer, previousLayer, previousCoverage, 0, 0, m.flicker);
        }
        // The rasteriser draws the growing curve unless it could touch the rounded corners; then
        // the clipped renderer draws it.
        if (! drawGrowingCurve (frameScaleX, frameScaleY, m.sweep, m.flicker))
            drawCurve (renderer(), curve, m.sweep, m.flicker);
    }
    else
    {
        if (traceLayer.isValid())
            crtframe::over (frameLayer, traceLayer, traceCoverage, 0, 0, m.flicker);
        // Nothing of the sweep is kept between GENERATEs.
        previousLayer = {};
        // Emptied so updatePreviousLayer redraws at the next GENERATE even if the previous curve
        // compares equal.
        previousShown.clear();
    }

    // Drawn after the curves: it rebuilds scratchPath and scratchFill, which buildTrace filled for
    // them.
    if (showVoicing)
        drawVoicing (renderer(), m.flicker);

    if (m.sweep < 1.0f)
        drawSweepHead (renderer(), m.sweep);

    layerOver (headerLayer, headerCoverage, headerArea, m.flicker);
    // The strip lies at full opacity; the header and status flicker with the frame.
    layerOver (stripLayer, stripCoverage, stripArea, 1.0f);
    if (status.isNotEmpty())
        layerOver (statusLayer, statusCoverage, statusArea, m.flicker * (float) (0.6 + 0.3 * std::sin (4.0 * m.t)));

    if (m.noise > 0.0f)
        drawNoise (renderer(), m.noise);

    if (bypassed)
        drawBypass (renderer(), m.t);

    // Ends the renderer; the band, glass and blend below work on the frame's pixels directly, and
    // a later renderer() call would make a new one.
    direct.reset();

    // The rolling band: down 40 units a second, wrapping.
    const float yc = (float) std::fmod (40.0 * m.t, (double) h + 60.0) - 30.0f;
    // The back layer's alpha is the outline, so the band stays inside the rounded corners.
    crtframe::band (frameLayer, backLayer, s, yc, 30.0f, phosphor, (float) 0x09 / 255.0f);

    // The glass lies over everything, band included.
    crtframe::over (frameLayer, glassLayer, glassCoverage, 0, 0, 1.0f);

    // Outside the outline and along its edge: the frame over what lies behind the screen,
    // as the window would blend it, so that the whole frame is opaque and copied.
    if (behindLayer.isValid())
        crtframe::overBelow (frameLayer, behindLayer, edgeCoverage);
    markOpaque (frameLayer, behindLayer.isValid());
}

//==============================================================================
void CrtScreen::drawStaticLayers (float scale, int w, int h)
{
    // Recorded first so that paint finds the layers current on the next frame.
    layerScale = scale;
    layerSize[0] = w;
    layerSize[1] = h;

    const float wf = (float) w, hf = (float) h;
    const auto bounds = juce::Rectangle<float> (wf, hf);
    const auto plot = plotArea (wf, hf);
    const auto outline = screenOutline (wf, hf);

    redrawLayer (backLayer, bounds, scale,
                 [&] (juce::Graphics& g)
                 {
                     // Outside the outline the back stays transparent; that is what edgeCoverage
                     // later finds as the part to blend over the pixels behind.
                     g.reduceClipRegion (outline);
                     g.setGradientFill (
                         juce::ColourGradient (backCentre, wf * 0.5f, hf * 0.5f, screenBg, 0.0f, 0.0f, true));
                     g.fillRect (bounds);

                     auto vertical = [&] (double hz, juce::uint8 alpha)
                     {
                         // Truncated to a whole unit so each one-unit line starts on a unit
                         // boundary.
                         const int x = (int) xOfFrequency (plot, hz);
                         g.setColour (phosphor.withAlpha (alpha));
                         g.fillRect ((float) x, plotTop, 1.0f, plot.getHeight());
                     };
                     auto horizontal = [&] (float db, juce::uint8 alpha)
                     {
                         const int y = (int) (plot.getBottom() - plot.getHeight() * (db - bottomDb) / dbSpan);
                         g.setColour (phosphor.withAlpha (alpha));
                         g.fillRect (plotLeft, (float) y, plot.getWidth(), 1.0f);
                     };

                     if (plot.getHeight() > 0.0f)
                     {
                         // Minor lines at 2 to 9 times each decade, above 20 Hz only: 30 to 90,
                         // 200 to 900 and 2K to 9K; 20 itself is excluded.
                         for (const double decade : { 10.0, 100.0, 1000.0 })
                             for (int k = 2; k <= 9; ++k)
                                 if (decade * k > 20.0)
                                     vertical (decade * k, 0x1a);
                         // Major lines at each decade, drawn brighter over the minor ones.
                         for (const double hz : { 100.0, 1000.0, 10000.0 })
                             vertical (hz, 0x38);
                     }
                     if (plot.getWidth() > 0.0f)
                     {
                         for (const float db : { -36.0f, -24.0f, -12.0f })
                             horizontal (db, 0x38);
                         // The 0 dB line is brighter than the other levels.
                         horizontal (0.0f, 0x52);
                     }
                 });

    redrawLayer (
        glassLayer, bounds, scale,
        [&] (juce::Graphics& g)
        {
            g.reduceClipRegion (outline);

            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x47));
            // Dark scanlines one unit tall every three units.
            for (int y = 0; y < h; y += 3)
                g.fillRect (0.0f, (float) y, wf, 1.0f);

            juce::ColourGradient vignette (juce::Colours::transparentBlack, wf * 0.5f, hf * 0.5f,
                                           juce::Colours::black.withAlpha ((juce::uint8) 0xb2), 0.0f, 0.0f, true);
            // Transparent out to 0.62 of the radius, then darkening toward the corners.
            vignette.addColour (0.62, juce::Colours::transparentBlack);
            g.setGradientFill (vignette);
            g.fillRect (bounds);

            // A faint triangle of glare in the top left, fading toward its inner corner.
            juce::Path glare;
            glare.startNewSubPath (0.0f, 0.0f);
            glare.lineTo (0.5f * wf, 0.0f);
            glare.lineTo (0.3f * wf, 0.35f * hf);
            glare.lineTo (0.0f, 0.42f * hf);
            glare.closeSubPath();
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x12), 0.0f, 0.0f,
                                                     juce::Colours::transparentWhite, 0.3f * wf, 0.4f * hf, false));
            g.fillPath (glare);

            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
            g.drawRoundedRectangle (1.0f, 1.0f, wf - 2.0f, hf - 2.0f, corner, 3.0f);
        });
    // Lets the glass be laid over the frame while skipping its clear middle.
    glassCoverage = crtframe::Coverage::of (glassLayer);
    // After the back layer, since takeBehind takes its size and its non-opaque pixels from it.
    takeBehind (scale);
}

void CrtScreen::takeBehind (float scale)
{
    behindLayer = {};
    edgeCoverage = {};
    // Asked at device scale; with no source, no pixels, or pixels smaller than the frame, nothing
    // is blended behind and both stay empty.
    const auto pixels = behind ? behind (scale) : juce::Image();
    const int w = backLayer.getWidth(), h = backLayer.getHeight();
    if (pixels.isNull() || pixels.getWidth() < w || pixels.getHeight() < h)
        return;

    // An ARGB copy of the frame's size: the framework's own conversion of each pixel.
    behindLayer = juce::Image (juce::Image::ARGB, w, h, false);
    {
        // Drawing through a Graphics converts any pixel format to ARGB and crops pixels beyond the
        // frame's size.
        juce::Graphics g (behindLayer);
        g.drawImageAt (pixels, 0, 0);
    }
    // The back's pixels that are not opaque: outside the outline and along its anti-aliased edge.
    edgeCoverage = crtframe::Coverage::notOpaque (backLayer);
}

void CrtScreen::drawTextLayers (float scale, int w, int h, float reserve, bool all)
{
    // The title moves with a modulated frequency or feedback on every frame; the strip and
    // the status line change far more rarely and are left as they are meanwhile.
    const bool header = all || title != textTitle;
    // The status line depends on the reserve because its width does.
    const bool statusLine = all || status != textStatus || reserve != textReserve;
    // The strip is redrawn with the status line because its decade labels are placed to avoid the
    // status text.
    const bool strip = statusLine || leftLabel != textLeft;

    textDrawn = true;
    textTitle = title;
    textLeft = leftLabel;
    textStatus = status;
    textReserve = reserve;
    textScale = scale;
    textSize[0] = w;
    textSize[1] = h;

    const float wf = (float) w, hf = (float) h;
    const auto plot = plotArea (wf, hf);
    const float bottom = plot.getBottom();

    // The area is set even when the layer is kept, since composeFrame reads it each frame.
    headerArea = { 16.0f, 4.0f, juce::jmax (wf - 32.0f, 0.0f), 20.0f };
    if (header)
    {
        redrawLayer (headerLayer, headerArea, scale,
                     [&] (juce::Graphics& g)
                     {
                         const juce::Rectangle<float> line (16.0f, 6.0f, wf - 32.0f, 16.0f);
                         drawLabel (g, "COMB RESPONSE", line, juce::Justification::centredLeft, 11.5f, 0.85f);
                         drawLabel (g, title, line, juce::Justification::centredRight, 11.5f, 0.85f);
                     });
        headerCoverage = crtframe::Coverage::of (headerLayer);
    }

    // The status line shares the strip: where it is, it is the text.
    const float statusWidth = plot.getWidth() - reserve;
    const float statusRight = plot.getX() + statusWidth;

    stripArea = { 0.0f, bottom + 1.0f, wf, 17.0f };
    if (strip)
    {
        // The status is right-justified, so its left edge is its right edge less its fitted width;
        // an empty status has no width.
        const float statusLeft = status.isEmpty()
            ? statusRight
            : statusRight - labelFont (status, statusWidth, 11.0f).getStringWidthFloat (status);
        redrawLayer (stripLayer, stripArea, scale,
                     [&] (juce::Graphics& g)
                     {
                         const float labelWidth = font (11.0f, true).getStringWidthFloat (leftLabel);
                         const struct
                         {
                             double hz;
                             const char* text;
                         } decades[] = { { 100.0, "100" }, { 1000.0, "1K" }, { 10000.0, "10K" } };
                         for (const auto& decade : decades)
                         {
                             const float xd = xOfFrequency (plot, decade.hz);
                             // A decade label is taken as 12 units either side of its frequency
                             // with 8 units of gap: at xd = 200 it is clear of a status starting
                             // at 230, since 220 < 230.
                             const bool clearOfStatus =
                                 status.isEmpty() || xd + 12.0f + 8.0f < statusLeft || xd - 12.0f - 8.0f > statusRight;
                             // It also has to start past the left label and an 8-unit gap.
                             if (plot.getX() + labelWidth + 8.0f < xd - 12.0f && clearOfStatus)
                                 drawLabel (g, decade.text, { xd - 20.0f, bottom + 3.0f, 40.0f, 13.0f },
                                            juce::Justification::centred, 11.0f, 0.7f);
                         }
                         drawLabel (g, leftLabel, { plot.getX(), bottom + 3.0f, 320.0f, 13.0f },
                                    juce::Justification::centredLeft, 11.0f, 0.7f);
                     });
        stripCoverage = crtframe::Coverage::of (stripLayer);
    }

    statusArea = { plot.getX(), bottom, juce::jmax (statusWidth, 0.0f), 17.0f };
    if (statusLine)
    {
        // Redrawn even when the status is empty, so the old text is wiped.
        redrawLayer (statusLayer, statusArea, scale,
                     [&] (juce::Graphics& g)
                     {
                         if (status.isNotEmpty())
                             drawLabel (g, status, { plot.getX(), bottom + 2.0f, statusWidth, 13.0f },
                                        juce::Justification::centredRight, 11.0f, 1.0f);
                     });
        statusCoverage = crtframe::Coverage::of (statusLayer);
    }
}

bool CrtScreen::traceStillFits (float scale, int w, int h) const
{
    // Any change of size, scale or curve length makes the layer unusable before the points are
    // compared.
    if (! traceLayer.isValid() || traceCurve.size() != curve.size() || ! sameDeviceScale (scale, traceScale)
        || w != traceSize[0] || h != traceSize[1])
        return false;

    // Small drift movements leave the trace as it is: a third of a unit on screen.
    const float unitsPerDb = plotArea ((float) w, (float) h).getHeight() / dbSpan;
    for (size_t i = 0; i < curve.size(); ++i)
        if (std::abs (clampedLevel (curve[i]) - clampedLevel (traceCurve[i])) * unitsPerDb > 0.33f)
            return false;
    return true;
}

bool CrtScreen::buildTrace (const std::vector<float>& values, float fraction)
{
    if (values.empty())
        return false;

    const auto plot = plotArea ((float) getWidth(), (float) getHeight());
    // The points the sweep has reached: with lastPoint 100 and fraction 0.255, ceil(25.5) gives 26
    // segments.
    const int n = juce::jlimit (0, lastPoint, (int) std::ceil (fraction * (float) lastPoint));
    // Also limited by the vector's length, so a shorter curve is never read past its end.
    const int count = juce::jmin (n, (int) values.size() - 1);
    if (count < 1)
        return false; // a path without a line draws nothing

    scratchPath.clear();
    scratchPath.startNewSubPath (plot.getX(), levelY (plot, values[0]));
    float lastX = plot.getX();
    for (int i = 1; i <= count; ++i)
    {
        // Positions come from lastPoint, not the vector's size, so a shorter curve covers only the
        // left part of the plot.
        lastX = plot.getX() + plot.getWidth() * (float) i / (float) lastPoint;
        scratchPath.lineTo (lastX, levelY (plot, values[(size_t) i]));
    }

    // The glow under the trace.
    scratchFill = scratchPath;
    scratchFill.lineTo (lastX, plot.getBottom());
    scratchFill.lineTo (plot.getX(), plot.getBottom());
    scratchFill.closeSubPath();
    return true;
}

juce::ColourGradient CrtScreen::glowGradient (float strength) const
{
    const auto plot = plotArea ((float) getWidth(), (float) getHeight());
    // Vertical: strongest at the plot's top, nearly clear at its bottom.
    return juce::ColourGradient (phosphor.withAlpha (0.16f * strength), 0.0f, plot.getY(),
                                 phosphor.withAlpha ((juce::uint8) 0x03), 0.0f, plot.getBottom(), false);
}

void CrtScreen::fillGlow (juce::Graphics& g, float strength) const
{
    g.setGradientFill (glowGradient (strength));
    g.fillPath (scratchFill);
}

void CrtScreen::drawCurve (juce::Graphics& g, const std::vector<float>& values, float fraction, float strength)
{
    if (! buildTrace (values, fraction))
        return;

    fillGlow (g, strength);
    for (const auto& stroke : traceStrokes (strength))
    {
        g.setColour (stroke.colour);
        g.strokePath (scratchPath,
                      juce::PathStrokeType (stroke.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

bool CrtScreen::drawGrowingCurve (float scaleX, float scaleY, float fraction, float strength)
{
    // The same picture as drawCurve through the frame's renderer (scaled by the pair, clipped
    // to the outline), drawn by the rasteriser straight into the frame. The rasteriser clips
    // nothing, so it draws only where the outline cannot cut the curve: well inside the
    // rounded corners, as the plot always is on a screen of any usable size. False when it
    // leaves the curve to the renderer.
    if (! buildTrace (curve, fraction))
        return true;

    const auto strokes = traceStrokes (strength);
    // Half the widest stroke, plus two device pixels in component units for anti-aliasing.
    const float margin = 0.5f * strokes[0].width + 2.0f / juce::jmin (scaleX, scaleY);
    // The corners cut only near the outline, so a curve inside bounds inset by 0.3 of the radius
    // cannot be clipped.
    if (! getLocalBounds().toFloat().reduced (0.3f * corner).contains (scratchFill.getBounds().expanded (margin)))
        return false;

    rasteriser.fill (frameLayer, scratchFill, scaleX, scaleY, glowGradient (strength));
    for (const auto& stroke : strokes)
        rasteriser.stroke (frameLayer, scratchPath, stroke.width, scaleX, scaleY, stroke.colour);
    return true;
}

void CrtScreen::drawCurveLayer (juce::Image& layer, crtframe::Coverage& coverage, const std::vector<float>& values,
                                float strength, float scale)
{
    // The same picture as drawCurve at `scale`, through the rasteriser. Only what the layer's
    // last curve covered needs clearing.
    clearLayer (layer, getLocalBounds().toFloat(), scale, &coverage);
    if (buildTrace (values, 1.0f))
    {
        rasteriser.fill (layer, scratchFill, scale, glowGradient (strength));
        for (const auto& stroke : traceStrokes (strength))
            rasteriser.stroke (layer, scratchPath, stroke.width, scale, stroke.colour);
    }
    // Found again so the next clear and every over touch only what this curve drew.
    coverage = crtframe::Coverage::of (layer);
}

void CrtScreen::drawVoicing (juce::Graphics& g, float flicker)
{
    float levels[kv::kVoicingPoints];
    for (int k = 0; k < kv::kVoicingPoints; ++k)
    {
        const float v = params.voicing[k];
        // Each point is limited to 0..1; non-finite values take level 1.
        levels[k] = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 1.0f;
    }

    const auto plot = plotArea ((float) getWidth(), (float) getHeight());
    // Level 1 sits on the 0 dB line, level 0 on the plot's bottom.
    const float fullScale = plot.getHeight() * -bottomDb / dbSpan; // level 1 on the 0 dB line
    scratchPath.clear();
    scratchPath.startNewSubPath (plot.getX(), plot.getBottom() - fullScale * levels[0]);
    // Every fourth response point from 4 to 636, placed by index like the trace.
    for (int i = 4; i <= 636; i += 4)
    {
        const float level = voicingLevelAt (levels, (float) responseFrequency (i));
        scratchPath.lineTo (plot.getX() + plot.getWidth() * (float) i / (float) lastPoint,
                            plot.getBottom() - fullScale * level);
    }

    const float dashes[] = { 5.0f, 4.0f };
    juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (scratchFill, scratchPath, dashes, 2);
    g.setColour (juce::Colours::white.interpolatedWith (phosphor, 0.35f).withAlpha (0.9f * flicker));
    g.fillPath (scratchFill);

    // A faint five-unit halo along the undashed line.
    g.setColour (phosphor.withAlpha ((juce::uint8) 0x1a));
    g.strokePath (scratchPath, juce::PathStrokeType (5.0f));
}

void CrtScreen::drawSweepHead (juce::Graphics& g, float sweep)
{
    // The head reads the curve only inside its actual size; an empty curve has no head.
    if (curve.empty())
        return;

    const auto plot = plotArea ((float) getWidth(), (float) getHeight());
    const float sx = plot.getX() + plot.getWidth() * sweep;
    // Held inside the curve's size, so a short curve keeps the head at its last point.
    const int index =
        juce::jlimit (0, (int) curve.size() - 1, juce::jmin ((int) (sweep * (float) lastPoint), lastPoint));
    const juce::Point<float> head (sx, levelY (plot, curve[(size_t) index]));

    // The 14-unit radius fades to clear at the rim of the 28-unit circle.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0xcc), head,
                                             phosphor.withAlpha (0.0f), head.translated (14.0f, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (head));

    g.setColour (phosphor.withAlpha ((juce::uint8) 0x2e));
    g.fillRect ((float) (int) sx, plot.getY(), 1.0f, plot.getHeight());
}

void CrtScreen::drawNoise (juce::Graphics& g, float noise)
{
    const float wf = (float) getWidth(), hf = (float) getHeight();
    // Up to 900 dashes at full noise, 450 at half; random, so each frame differs.
    const int dashes = (int) (noise * 900.0f);
    for (int i = 0; i < dashes; ++i)
    {
        const float r0 = random.nextFloat(), r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat();
        g.setColour (phosphor.withAlpha (r0 * 0.6f * noise));
        g.fillRect (r1 * wf, r2 * hf, 1.0f + 2.0f * r3, 1.0f);
    }

    g.setColour (phosphor.withAlpha (0.25f * noise));
    // Four full-width bands at random heights.
    for (int band = 0; band < 4; ++band)
    {
        const float r = random.nextFloat(), r2 = random.nextFloat();
        g.fillRect (0.0f, r * hf, wf, 1.0f + 3.0f * r2);
    }
}

void CrtScreen::drawBypass (juce::Graphics& g, double t)
{
    const float wf = (float) getWidth(), hf = (float) getHeight();
    // Pulses between 0.56 and 1.0.
    const float p = (float) (0.78 + 0.22 * std::sin (5.0 * t));
    // A 104-unit band centred vertically, with a 360-unit box centred in it.
    const float by = (hf - 104.0f) * 0.5f, bx = (wf - 360.0f) * 0.5f;
    const juce::Rectangle<float> band (0.0f, by, wf, 104.0f);

    // The whole screen is darkened, then the band further.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x9e));
    g.fillRect (getLocalBounds().toFloat());
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.fillRect (band);

    {
        // Hazard stripes over the band, around the box.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path around;
        around.addRectangle (band);
        around.addRectangle (bx - 6.0f, by + 2.0f, 372.0f, 100.0f);
        // Even-odd filling makes the clip the band without the box, so stripes lie only around it.
        around.setUsingNonZeroWinding (false);
        g.reduceClipRegion (around);

        juce::Path stripes;
        // Parallelograms 14 units wide, slanting 104 units across the band every 28 units;
        // starting at -104 covers the left edge.
        for (float x = -104.0f; x < wf; x += 28.0f)
            stripes.addQuadrilateral (x, by + 104.0f, x + 14.0f, by + 104.0f, x + 118.0f, by, x + 104.0f, by);
        g.setColour (warning.withAlpha (0.3f * p));
        g.fillPath (stripes);
    }

    g.setColour (warning.withAlpha (0.55f * p));
    g.drawLine (0.0f, by, wf, by, 1.5f);
    g.drawLine (0.0f, by + 104.0f, wf, by + 104.0f, 1.5f);

    const juce::Rectangle<float> box (bx, by + 8.0f, 360.0f, 88.0f);
    g.setColour (warningBox);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (warning.withAlpha (0.9f * p));
    g.drawRoundedRectangle (box, 4.0f, 2.0f);

    const juce::Rectangle<float> word (bx + 8.0f, by + 14.0f, 344.0f, 54.0f);
    g.setFont (font (50.0f, true));
    // Four copies offset each way make a glow behind the word.
    auto glow = [&] (float alpha, float offset)
    {
        g.setColour (warning.withAlpha (alpha * p));
        for (const auto delta : { juce::Point<float> (-offset, 0.0f), juce::Point<float> (offset, 0.0f),
                                  juce::Point<float> (0.0f, -offset), juce::Point<float> (0.0f, offset) })
            g.drawText ("BYPASS", word + delta, juce::Justification::centred, false);
    };
    glow (0.12f, 3.0f);
    glow (0.25f, 1.5f);
    g.setColour (warningText.withAlpha (p));
    g.drawText ("BYPASS", word, juce::Justification::centred, false);

    g.setFont (font (12.0f, true));
    g.setColour (warning.withAlpha (0.85f * p));
    g.drawText ("! DRY SIGNAL - COMBS OFF !", juce::Rectangle<float> (bx + 8.0f, by + 68.0f, 344.0f, 22.0f),
                juce::Justification::centred, false);
}

} // namespace kvui

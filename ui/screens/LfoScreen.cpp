/*
 * Edits an LFO shape held in `points`. Each point carries the curve of the segment that ends at
 * it, and the edits keep the points ordered by x with the first at 0 and the last at 1. The mouse
 * handlers hit-test through firstWithin(). A drag moves a point or bends a segment, a double-click
 * adds a point or straightens a segment, and the delete click removes an inner point. Each edit
 * reaches onChange through changed(). onBegin and onEnd bracket a drag, and gestureOpen makes
 * onEnd run once per onBegin. repaintPlayhead() polls getPhase and repaints only the old and new
 * playhead areas. paint draws the trace through `base`, then the playhead, handles, points and
 * label, then the glass.
 */
#include "ui/screens/LfoScreen.h"

#include "ui/controls/ChangeAware.h"
#include "ui/look/HandCursor.h"
#include "ui/look/KeyNames.h"
#include "ui/look/Resources.h"

#include <algorithm>
#include <cmath>

namespace kvui
{
namespace
{
// Hit radii in pixels: a point is grabbed strictly within 7 px, a segment's bend handle within 8
// px.
constexpr float pointRadius = 7.0f;
constexpr float handleRadius = 8.0f;
// The smallest x distance a dragged point keeps from its neighbours. Added points keep this
// distance from the cycle's ends.
constexpr float minGap = 0.001f;
// The shape is sampled at 161 evenly spaced x positions, 0 and 1 included.
constexpr int traceSamples = 160;

const juce::Colour glowCentre { 0xff2a1405u };

// Alt or the popup-menu click deletes. Where Ctrl is also the command key (everywhere but
// macOS, where the framework counts Ctrl-click as a popup click) Ctrl keeps the snapped drag.
bool isDeleteClick (const juce::ModifierKeys& mods)
{
    return mods.isAltDown() || mods.isPopupMenu();
}

float snapped (float v, float steps)
{
    // Rounds to the nearest 1/steps. Example: v = 0.33 with 16 steps gives round(5.28) / 16 =
    // 0.3125.
    return std::round (v * steps) / steps;
}

// The drawn level at x; a malformed point must not reach the path as a NaN.
float levelAt (const kv::LfoShape& shape, float x)
{
    // x is clamped to the cycle before evaluation.
    const float v = kv::lfoShapeValueAt (shape, juce::jlimit (0.0f, 1.0f, x));
    return std::isfinite (v) ? v : 0.0f;
}

bool isFinite (juce::Point<float> p)
{
    return std::isfinite (p.x) && std::isfinite (p.y);
}
} // namespace

LfoScreen::LfoScreen()
{
    setTooltip (juce::String ("LFO shape. Double-click: add a point. ") + keys::alt
                + "-click or right-click: delete. Drag the small dots to bend a segment.");
}

// A screen that goes away in the middle of a drag still closes the gesture, so the
// editor's undo step is not left open.
LfoScreen::~LfoScreen()
{
    // onEnd runs only for a gesture that onBegin actually opened.
    if (gestureOpen && onEnd)
        onEnd();
}

//==============================================================================
template <typename PositionOf>
int LfoScreen::firstWithin (juce::Point<float> pos, int first, float radius, PositionOf positionOf) const
{
    if (! plot().editable())
        return -1;

    // Earlier indices win when positions overlap, so the first point found is taken even if a
    // later one is nearer.
    for (int i = first; i < (int) points.points.size(); ++i)
        if (pos.getDistanceFrom (positionOf (i)) < radius)
            return i;

    return -1;
}

juce::Point<float> LfoScreen::pointPosition (int i) const
{
    const auto& p = points.points[(size_t) i];
    return plot().toScreen (p.x, p.y);
}

juce::Point<float> LfoScreen::handlePosition (int j) const
{
    const auto& p = points.points;
    const auto& a = p[(size_t) j - 1];
    const auto& b = p[(size_t) j];
    // The handle of segment j sits at the middle of its x span, at the height the segment's curve
    // shape gives halfway along. j must be at least 1.
    return plot().toScreen ((a.x + b.x) * 0.5f, a.y + (b.y - a.y) * kv::lfoSegmentShape (0.5f, b.curve));
}

int LfoScreen::pointAt (juce::Point<float> pos) const
{
    return firstWithin (pos, 0, pointRadius, [this] (int i) { return pointPosition (i); });
}

int LfoScreen::handleAt (juce::Point<float> pos) const
{
    // Starts at 1: segment j runs from point j - 1 to point j, and nothing precedes point 0.
    return firstWithin (pos, 1, handleRadius, [this] (int j) { return handlePosition (j); });
}

void LfoScreen::setLabel (const juce::String& text)
{
    setRepainting (*this, label, text);
}

void LfoScreen::reloadShape()
{
    // Without getShape the default shape is shown.
    points = getShape ? getShape() : kv::LfoShape::defaultShape();
    repaint();
}

void LfoScreen::changed()
{
    // Reports the whole edited shape, not just the point that moved.
    if (onChange)
        onChange (points);

    repaint();
}

//==============================================================================
void LfoScreen::mouseMove (const juce::MouseEvent& e)
{
    const int point = pointAt (e.position);
    // A point under the pointer hides any handle, matching the priority used for clicks.
    const int handle = point < 0 ? handleAt (e.position) : -1;

    if (point == hoverPoint && handle == hoverHandle)
        return;

    hoverPoint = point;
    hoverHandle = handle;
    setMouseCursor (handle >= 0      ? juce::MouseCursor::UpDownResizeCursor
                        : point >= 0 ? draggingHandCursor()
                                     : juce::MouseCursor::NormalCursor);
    repaint();
}

void LfoScreen::mouseExit (const juce::MouseEvent&)
{
    hoverPoint = hoverHandle = -1;
    repaint();
}

void LfoScreen::mouseDown (const juce::MouseEvent& e)
{
    dragPoint = pointAt (e.position);
    // Points take precedence over handles here too.
    dragHandle = dragPoint < 0 ? handleAt (e.position) : -1;

    if (dragPoint < 0 && dragHandle < 0)
        return;

    const bool deleting = isDeleteClick (e.mods);

    // A delete click opens no gesture, and an unwired onBegin leaves gestureOpen false, so mouseUp
    // calls no onEnd for it.
    if (! deleting && onBegin)
    {
        gestureOpen = true;
        onBegin();
    }

    if (deleting && dragPoint >= 0)
    {
        auto& p = points.points;
        const int i = dragPoint;
        // Cleared even when nothing is deleted, so a following drag moves nothing.
        dragPoint = -1;

        // The first and last points hold the cycle's ends.
        if (i > 0 && i < (int) p.size() - 1)
        {
            p.erase (p.begin() + i);
            // Erasing shifts the indices after it, so the hover state is recomputed.
            hoverPoint = pointAt (e.position);
            hoverHandle = hoverPoint < 0 ? handleAt (e.position) : -1;
            changed();
        }
        return;
    }

    // A handle pressed with a delete modifier is still dragged, outside any gesture.
    if (dragHandle >= 0)
        dragStartCurve = points.points[(size_t) dragHandle].curve;
}

void LfoScreen::mouseDrag (const juce::MouseEvent& e)
{
    auto& p = points.points;
    const int n = (int) p.size();
    const auto scope = plot();

    // The points may have been replaced since the mouse went down.
    const bool movingPoint = dragPoint >= 0 && dragPoint < n;
    // Rechecks the index against the current count, since `points` may have been replaced since
    // mouseDown.
    const bool bending = ! movingPoint && dragHandle >= 1 && dragHandle < n;

    if ((! movingPoint && ! bending) || ! scope.editable())
        return;

    if (movingPoint)
    {
        const int i = dragPoint;
        float x = scope.valueX (e.position.x);
        float y = scope.valueY (e.position.y);

        if (e.mods.isCommandDown())
        {
            // The command key snaps to a grid of 16 columns and 20 rows.
            x = snapped (x, 16.0f);
            y = snapped (y, 20.0f);
        }

        // The ends stay pinned to 0 and 1. Inner points stay minGap inside their neighbours, which
        // keeps the order. Example: with neighbours at 0.2 and 0.5, a pointer at 0.6 gives x =
        // 0.499.
        if (i == 0)
            x = 0.0f;
        else if (i == n - 1)
            x = 1.0f;
        else if (x < p[(size_t) i - 1].x + minGap)
            x = p[(size_t) i - 1].x + minGap;
        else if (x > p[(size_t) i + 1].x - minGap)
            x = p[(size_t) i + 1].x - minGap;

        // A non-finite x leaves the point where it is.
        if (! std::isfinite (x))
            return;

        p[(size_t) i].x = x;
        p[(size_t) i].y = juce::jlimit (0.0f, 1.0f, y);
    }
    else
    {
        const int j = dragHandle;
        const float y0 = p[(size_t) j - 1].y, y1 = p[(size_t) j].y;
        float curve;

        // Below a rise of 0.02 the pointer's height cannot be divided by the rise reliably.
        if (std::abs (y1 - y0) > 0.02f)
        {
            // The curve whose segment passes through the pointer's height at its middle.
            const float v = juce::jlimit (0.02f, 0.98f, (scope.valueY (e.position.y) - y0) / (y1 - y0));
            // Inverts v = 1 / (1 + e^(-4c)). v = 0.5 gives c = 0, a straight segment. v = 0.75
            // gives -ln(1/3) / 4 ≈ 0.275. The clamp to 0.02..0.98 holds c within about ±0.97.
            curve = -std::log (1.0f / v - 1.0f) / 4.0f;
        }
        else
        {
            // Nearly flat: the height says nothing, so the vertical travel bends it.
            curve = dragStartCurve + (float) e.getDistanceFromDragStartY() / -120.0f;
        }

        if (! std::isfinite (curve))
            return;

        // The result is held to the curve range -1..1.
        p[(size_t) j].curve = juce::jlimit (-1.0f, 1.0f, curve);
    }

    changed();
}

void LfoScreen::mouseUp (const juce::MouseEvent&)
{
    const bool wasDragging = isDragging();
    dragPoint = dragHandle = -1;

    // Closes the gesture this drag opened. gestureOpen is then cleared in every case, so onEnd
    // runs once.
    if (gestureOpen && onEnd)
        onEnd();

    gestureOpen = false;

    if (wasDragging)
        repaint();
}

void LfoScreen::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto& p = points.points;
    const auto scope = plot();

    if (! scope.editable())
        return;

    const int point = pointAt (e.position);
    // Both hit tests run, because a point takes precedence even over a handle it overlaps.
    const int handle = handleAt (e.position);

    if (handle >= 0 && point < 0)
    {
        p[(size_t) handle].curve = 0.0f;
    }
    else if (point >= 0)
    {
        // Straightens the segment that ends at the point, even under another segment's handle.
        p[(size_t) point].curve = 0.0f;
    }
    else
    {
        // The new point's x is held within minGap of the cycle's ends, so it never replaces point
        // 0 or the last point. Its segment starts straight.
        const kv::LfoPoint added { juce::jlimit (minGap, 1.0f - minGap, scope.valueX (e.position.x)),
                                   juce::jlimit (0.0f, 1.0f, scope.valueY (e.position.y)), 0.0f };
        // Inserted before the first point with a greater x, which keeps the order. A point with an
        // equal x goes after it. Example: with x = 0, 0.5, 1, adding 0.3 puts it before 0.5.
        auto at = std::find_if (p.begin(), p.end(), [&] (const kv::LfoPoint& q) { return q.x > added.x; });
        p.insert (at, added);
    }

    changed();
}

//==============================================================================
juce::Point<float> LfoScreen::playheadDot (float phase) const
{
    // Phase is clamped to one cycle before lookup.
    const float t = juce::jlimit (0.0f, 1.0f, phase);
    return plot().toScreen (t, levelAt (points, t));
}

juce::Rectangle<int> LfoScreen::playheadArea (float phase) const
{
    if (! std::isfinite (phase))
        return {};
    // The column from the plot's top to its bottom and the dot on it, with a pixel to spare
    // for the edges' smoothing.
    const auto scope = plot();
    const auto dot = playheadDot (phase);
    // The column is 1 px wide at the dot's whole-pixel x.
    const auto column = juce::Rectangle<float> ((float) (int) dot.x, scope.y, 1.0f, scope.h);
    return column.getUnion (juce::Rectangle<float> (5.0f, 5.0f).withCentre (dot))
        .expanded (2.0f)
        .getSmallestIntegerContainer();
}

void LfoScreen::repaintPlayhead()
{
    if (! getPhase)
        return;
    const float phase = getPhase();
    if (phaseShown && phase == shownPhase)
        return;

    // Before the first call nothing is known of an earlier dot, so the whole screen is repainted.
    const auto before = phaseShown ? playheadArea (shownPhase) : getLocalBounds();
    shownPhase = phase;
    phaseShown = true;
    const auto after = playheadArea (phase);
    // Two places far apart are two small repaints, not the screen between them.
    if (before.intersects (after.expanded (8)))
        repaint (before.getUnion (after));
    else
    {
        repaint (before);
        repaint (after);
    }
}

void LfoScreen::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto scope = plot();
    const auto& p = points.points;
    const int n = (int) p.size();

    // The points' bytes are handed to base.draw together with the lambda that samples and draws
    // the trace.
    base.draw (g, w, h, p.data(), p.size() * sizeof (kv::LfoPoint),
               [&] (juce::Graphics& bg)
               {
                   drawScopeBackground (bg, w, h, glowCentre, lfoBg, lfoInk);
                   for (int i = 0; i <= traceSamples; ++i)
                   {
                       const float t = (float) i / (float) traceSamples;
                       const auto at = scope.toScreen (t, levelAt (points, t));
                       if (i == 0)
                           trace.start (at);
                       else
                           trace.lineTo (at);
                   }
                   trace.draw (bg, scope, lfoInk);
               });

    // The moving parts, within the rounded outline like the layers around them.
    {
        const juce::Graphics::ScopedSaveState state (g);
        clipScope (g, w, h);

        if (getPhase)
        {
            // Uses the phase last handed to repaintPlayhead, so the dot lands in the area that was
            // repainted. getPhase is read here only before the first call.
            const float phase = phaseShown ? shownPhase : getPhase();
            if (std::isfinite (phase))
                drawScopePlayhead (g, scope, playheadDot (phase));
        }

        for (int j = 1; j < n; ++j)
        {
            const auto c = handlePosition (j);
            if (! isFinite (c))
                continue;

            const bool active = j == hoverHandle || j == dragHandle;
            // An active handle is drawn 7 px across, an idle one 5 px.
            const float d = active ? 7.0f : 5.0f;
            const auto disc = juce::Rectangle<float> (d, d).withCentre (c);
            g.setColour (lfoBg);
            g.fillEllipse (disc);
            g.setColour (active ? juce::Colours::white : lfoInk.brighter (0.3f).withAlpha ((juce::uint8) 0xcc));
            g.drawEllipse (disc, 1.1f);
        }

        // Points are drawn after the handles, so they sit on top, as they do for hit priority.
        for (int i = 0; i < n; ++i)
            if (const auto c = pointPosition (i); isFinite (c))
                drawScopeMarker (g, c, lfoInk, lfoBg, i == hoverPoint || i == dragPoint);

        g.setFont (font (11.5f, true));
        const auto box = juce::Rectangle<float> ((float) juce::jmax (0, w - 18), 12.0f);
        // A faint copy one pixel lower acts as a shadow under the label.
        g.setColour (lfoInk.withAlpha ((juce::uint8) 0x33));
        g.drawText (label, box.withPosition (9.0f, 4.0f), juce::Justification::centredLeft, true);
        g.setColour (lfoInk.withAlpha ((juce::uint8) 0xe6));
        g.drawText (label, box.withPosition (9.0f, 3.0f), juce::Justification::centredLeft, true);
    }

    // The glass is drawn last, over the moving parts.
    glass.draw (g, w, h, nullptr, 0, [w, h] (juce::Graphics& gg) { drawScopeGlass (gg, w, h); });
}
} // namespace kvui

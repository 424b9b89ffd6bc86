/*
 * Draws the shown comb's ADSR as a curve with three draggable handles and turns their drags into
 * writes of the four envelope parameters. geometry() derives the handle positions from the
 * parameter values, and handleAt() hit-tests against those positions. mouseDown snapshots all four
 * values and opens gestures on the parameters that setOf() names for the handle; mouseDrag writes
 * offsets from that snapshot; mouseUp and the destructor close the gestures through endGestures().
 * paint draws the background and trace through `base`, then the playhead, handles and title
 * clipped to the outline, and finally the glass. playhead() inverts the drawn curve for each
 * stage.
 */
#include "ui/screens/EnvScreen.h"

#include "ui/screens/LfoScreen.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"
#include "engine/Envelope.h"

#include <cmath>

namespace kvui
{
namespace
{
// A handle is hit when the pointer lies strictly closer than this many pixels to it.
constexpr float grabRadius = 9.0f;
// The decay and release exponentials are each drawn as this many straight segments.
constexpr int curvePieces = 24;
namespace env = kv::envelope;

const juce::Colour glowCentre { 0xff06303du };

// The parameters each handle drives.
struct Set
{
    int first, count;
};

// The knee drives two adjacent parameters, decay and sustain (indices 1 and 2). Any other value,
// including none, gives an empty set, so the loops that use it do nothing.
Set setOf (int handle)
{
    switch (handle)
    {
        case EnvScreen::peak:
            return { EnvScreen::attack, 1 };
        case EnvScreen::knee:
            return { EnvScreen::decay, 2 };
        case EnvScreen::end:
            return { EnvScreen::release, 1 };
        default:
            return { 0, 0 };
    }
}

// Null gives an empty string. Spaces and tabs are removed so the values fit the short title line.
juce::String compactText (juce::AudioProcessorParameter* p)
{
    return p == nullptr ? juce::String() : p->getCurrentValueAsText().toUpperCase().removeCharacters (" \t");
}
} // namespace

EnvScreen::EnvScreen()
{
    setTooltip ("ENV (ADSR), started by the MIDI notes. Drag the peak: attack. The knee: decay (sideways) and sustain "
                "(up / down). The end: release. Double-click a point: default.");
}

EnvScreen::~EnvScreen()
{
    // Closes any gesture a drag left open, so the host does not keep one running after the screen
    // is gone.
    endGestures();
}

//==============================================================================
float EnvScreen::value (int i) const
{
    // A null, non-finite or out-of-range value reads as a number in 0..1, so geometry() and the
    // drag arithmetic always get a usable number.
    if (params[i] == nullptr)
        return 0.0f;

    const float v = params[i]->getValue();
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

EnvScreen::Geometry EnvScreen::geometry() const
{
    const auto p = plot();
    // A full parameter range spans a quarter of the plot width (u), and each segment has a 2%
    // margin (m). At the maximum the four segments take 3 × 0.27 + 0.16 = 0.97 of the width, so
    // the curve stays inside the plot. Example, with w = 400 and x = 0: attack 0.5 puts the peak
    // at 8 + 50 = 58; decay 0.5 puts the knee at 116; releaseStart is then 180; release 1 puts the
    // end at 288.
    const float u = 0.25f * p.w, m = 0.02f * p.w;

    Geometry g;
    g.peak = { p.x + m + value (attack) * u, p.y };
    g.knee = { g.peak.x + m + value (decay) * u, p.bottom() - value (sustain) * p.h };
    g.releaseStart = { g.knee.x + 0.16f * p.w, g.knee.y };
    g.end = { g.releaseStart.x + m + value (release) * u, p.bottom() };
    return g;
}

int EnvScreen::handleAt (juce::Point<float> pos) const
{
    if (! plot().editable())
        return none;

    const auto g = geometry();
    // The peak's distance is capped at the grab radius, so every winner must lie within that
    // radius.
    const float dP = pos.getDistanceFrom (g.peak), dK = pos.getDistanceFrom (g.knee), dE = pos.getDistanceFrom (g.end);
    const float q = juce::jmin (dP, grabRadius);

    // The nearest handle within the radius wins. On an exact tie the earlier handle wins: knee
    // over end, and peak over knee.
    if (dE < juce::jmin (q, dK))
        return end;
    if (dK < q)
        return knee;
    if (dP < grabRadius)
        return peak;
    return none;
}

juce::String EnvScreen::title() const
{
    // The handle being dragged takes precedence over the hovered one.
    switch (dragHandle >= 0 ? dragHandle : hoverHandle)
    {
        case peak:
            return "A " + compactText (params[attack]);
        case knee:
            return "D " + compactText (params[decay]) + "  S " + compactText (params[sustain]);
        case end:
            return "R " + compactText (params[release]);
        default:
        {
            // Static, so painting builds no new strings for the idle titles.
            static const juce::String noMidi ("NO MIDI"), env ("ENV");
            return titleWarns() ? noMidi : env;
        }
    }
}

bool EnvScreen::titleWarns() const
{
    // Warns only when no handle is active and midiSeen is wired and reports false. An unwired
    // midiSeen never warns.
    return (dragHandle >= 0 ? dragHandle : hoverHandle) < 0 && midiSeen && ! midiSeen();
}

void EnvScreen::endGestures()
{
    for (auto*& p : grabbed)
    {
        if (p != nullptr)
            p->endChangeGesture();
        // Clearing each slot makes a second call do nothing and stops later drag writes.
        p = nullptr;
    }
}

std::optional<juce::Point<float>> EnvScreen::playhead() const
{
    if (! stage || ! level)
        return {};

    const int st = stage();
    const float l = level();
    // Stage codes at or below idle mean no envelope is running.
    if (st <= env::idle || ! std::isfinite (l))
        return {};

    const auto scope = plot();
    const auto at = geometry();
    const float s = value (sustain);
    float x;

    // Decay and release invert the drawn exponentials, so the dot rides on the curve.
    if (st == env::attack)
    {
        // During attack, x moves linearly with the level from the plot's left edge to the peak.
        x = scope.x + (at.peak.x - scope.x) * l;
    }
    else if (st == env::decay)
    {
        // (l - s) / (1 - s) is the fraction of the decay still remaining; for example s = 0.5 and
        // l = 0.75 give 0.5. The floors keep a sustain of 1 from dividing by zero and keep the
        // argument above zero.
        const float p = env::timeFractionOf (juce::jmax (0.0001f, (l - s) / juce::jmax (0.0001f, 1.0f - s)));
        x = at.peak.x + (at.knee.x - at.peak.x) * juce::jlimit (0.0f, 1.0f, p);
    }
    else if (st == env::sustain)
    {
        // Sustain has no progress to show, so the dot sits at the middle of the plateau.
        x = (at.knee.x + at.releaseStart.x) * 0.5f;
    }
    else
    {
        // The level is taken relative to sustain, with sustain floored at 0.01. A release that
        // starts above sustain gives a ratio above 1; the clamp below then holds the dot at
        // releaseStart.
        const float p = env::timeFractionOf (juce::jmax (0.0001f, l / juce::jmax (0.01f, s)));
        x = at.releaseStart.x + (at.end.x - at.releaseStart.x) * juce::jlimit (0.0f, 1.0f, p);
    }

    // The height follows the level itself, which is also the height the drawn curve has at that x.
    return juce::Point<float> { x, scope.bottom() - l * scope.h };
}

//==============================================================================
void EnvScreen::mouseMove (const juce::MouseEvent& e)
{
    const int h = handleAt (e.position);
    // Repaints and changes the cursor only when the hovered handle changes.
    if (h == hoverHandle)
        return;

    hoverHandle = h;
    // Only the knee moves on both axes.
    setMouseCursor (h == knee    ? juce::MouseCursor::UpDownLeftRightResizeCursor
                        : h >= 0 ? juce::MouseCursor::LeftRightResizeCursor
                                 : juce::MouseCursor::NormalCursor);
    repaint();
}

void EnvScreen::mouseExit (const juce::MouseEvent&)
{
    hoverHandle = none;
    repaint();
}

void EnvScreen::mouseDown (const juce::MouseEvent& e)
{
    // Closes any gestures a missed mouseUp left open before a new drag starts.
    endGestures();
    dragHandle = handleAt (e.position);
    if (dragHandle < 0)
        return;

    // Every drag writes start value plus total offset, so no rounding accumulates from move to
    // move.
    for (int i = 0; i < 4; ++i)
        dragStart[i] = value (i);

    const auto set = setOf (dragHandle);
    // Only the handle's own parameters are grabbed. A null one stays null and is neither opened
    // nor written.
    for (int i = set.first; i < set.first + set.count; ++i)
        if ((grabbed[i] = params[i]) != nullptr)
            grabbed[i]->beginChangeGesture();
}

void EnvScreen::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = plot();
    if (dragHandle < 0 || ! p.editable())
        return;

    // The command key slows the drag to a quarter for fine adjustment.
    const float f = e.mods.isCommandDown() ? 0.25f : 1.0f;
    // Pointer travel equal to u covers the full range, matching geometry(). Example: on a 400-wide
    // plot, a 50 px drag gives dx = 0.5, or 0.125 with the command key.
    const float dx = (float) e.getDistanceFromDragStartX() / (0.25f * p.w) * f;
    // The whole plot height spans the sustain range. Screen y grows downward, so dy is subtracted
    // below.
    const float dy = (float) e.getDistanceFromDragStartY() / p.h * f;

    const auto write = [this] (int i, float v)
    {
        // Writing is skipped once params no longer points at the grabbed parameter.
        if (grabbed[i] != nullptr && grabbed[i] == params[i])
            grabbed[i]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, v));
    };

    switch (dragHandle)
    {
        case peak:
            write (attack, dragStart[attack] + dx);
            break;
        case end:
            write (release, dragStart[release] + dx);
            break;
        case knee:
            write (decay, dragStart[decay] + dx);
            write (sustain, dragStart[sustain] - dy);
            break;
        default:
            break;
    }

    repaint();
}

void EnvScreen::mouseUp (const juce::MouseEvent&)
{
    endGestures();
    dragHandle = none;
    repaint();
}

void EnvScreen::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int h = handleAt (e.position);
    if (h < 0)
        return;

    const auto set = setOf (h);
    // Each reset is wrapped in its own gesture, so the host sees a complete change for every
    // parameter.
    for (int i = set.first; i < set.first + set.count; ++i)
        if (auto* p = params[i])
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->getDefaultValue());
            p->endChangeGesture();
        }

    repaint();
}

//==============================================================================
void EnvScreen::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto scope = plot();
    const auto at = geometry();
    const float s = value (sustain), b = scope.bottom();

    // The four values are handed to base.draw together with their size, alongside the lambda that
    // draws the background and the trace.
    const float shown[] { value (attack), value (decay), s, value (release) };
    base.draw (g, w, h, shown, sizeof (shown),
               [&] (juce::Graphics& bg)
               {
                   drawScopeBackground (bg, w, h, glowCentre, envBg, cyan);
                   trace.start ({ scope.x, b });
                   trace.lineTo (at.peak);
                   for (int i = 1; i <= curvePieces; ++i)
                   {
                       const float f = (float) i / (float) curvePieces;
                       // The decay falls from 1 to s: remainingAt(f) is scaled onto the span 1 - s
                       // above the sustain level.
                       trace.lineTo ({ at.peak.x + (at.knee.x - at.peak.x) * f,
                                       b - (env::remainingAt (f) * (1.0f - s) + s) * scope.h });
                   }
                   trace.lineTo (at.releaseStart);
                   for (int i = 1; i <= curvePieces; ++i)
                   {
                       const float f = (float) i / (float) curvePieces;
                       // The release falls from s to 0 along the same shape.
                       trace.lineTo ({ at.releaseStart.x + (at.end.x - at.releaseStart.x) * f,
                                       b - s * scope.h * env::remainingAt (f) });
                   }
                   // The trace runs along the bottom to the plot's right edge.
                   trace.lineTo ({ scope.x + scope.w, b });
                   trace.draw (bg, scope, cyan);
               });

    // The moving parts, within the rounded outline like the layers around them.
    {
        // The saved state removes the clip again before the glass is drawn over the whole screen.
        const juce::Graphics::ScopedSaveState state (g);
        clipScope (g, w, h);

        if (const auto dot = playhead())
            drawScopePlayhead (g, scope, *dot);

        const juce::Point<float> handles[] { at.peak, at.knee, at.end };
        // The loop index matches the Handle enum values, so the hover and drag comparisons line
        // up.
        for (int i = 0; i < 3; ++i)
            drawScopeMarker (g, handles[i], cyan, envBg, i == hoverHandle || i == dragHandle);

        g.setFont (font (11.5f, true));
        g.setColour (titleWarns() ? red.withAlpha ((juce::uint8) 0xd9) : cyan.withAlpha ((juce::uint8) 0xe6));
        g.drawText (title(), juce::Rectangle<float> (9.0f, 3.0f, (float) juce::jmax (0, w - 18), 12.0f),
                    juce::Justification::centredRight, true);
    }

    // The glass is drawn last, over the moving parts.
    glass.draw (g, w, h, nullptr, 0, [w, h] (juce::Graphics& gg) { drawScopeGlass (gg, w, h); });
}
} // namespace kvui

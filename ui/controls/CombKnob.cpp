/*
 * Draws a rotary knob over an invisible slider: a track, a value arc, a cap, and up to two
 * modulation rings, one for the LFO and one for the envelope. The slider takes the turning drags,
 * and its listener callbacks drive repaints and the value tag. The knob also listens to the
 * slider's mouse events, so mouseDown sees presses on both the slider and the knob's own area.
 * Ring depths live in the parameters the slots hold; ring drags, the popup menu and jack drops
 * change them inside begin/end change gestures. refreshRings compares a snapshot with the last one
 * to limit repaints, while strokeArc and paintCap cache outlines and the rotated cap image between
 * frames.
 */
#include "ui/controls/CombKnob.h"

#include "ui/look/CombLook.h"
#include "ui/look/KeyNames.h"
#include "ui/controls/LfoJack.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

#include <cmath>
#include <limits>

namespace kvui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// The dial sweeps 288 degrees from 1.2 pi to 2.8 pi with its gap at the bottom: proportion 0
// points lower left, 0.5 straight up (2 pi), and 1 lower right.
constexpr float arcStart = 1.2f * pi;
constexpr float arcEnd = 2.8f * pi;

const juce::Colour tickColour { 0xff1d1e19u };
const juce::Colour fallbackCap { 0xff121210u };

// Angles run clockwise from 12 o'clock, as the framework's arcs do.
float angleOf (float proportion)
{
    return arcStart + (arcEnd - arcStart) * proportion;
}

juce::Point<float> onCircle (juce::Point<float> c, float radius, float angle)
{
    // Clockwise from 12 o'clock with y growing downwards: angle 0 gives (c.x, c.y - radius) and pi
    // / 2 gives (c.x + radius, c.y).
    return c + juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle));
}

// The white dot of the live value on a ring.
juce::Rectangle<float> liveDot (juce::Point<float> c, float radius, float angle)
{
    return juce::Rectangle<float> (5.0f, 5.0f).withCentre (onCircle (c, radius, angle));
}

// Fonts of the strip and the value line, made once: the knobs with moving rings paint
// on every frame.
const juce::Font& nameFont()
{
    static const juce::Font f = font (12.0f, true);
    return f;
}

const juce::Font& lineFont()
{
    static const juce::Font f = font (11.0f, false);
    return f;
}

const char* slotWord (int slotIndex)
{
    return slotIndex == CombKnob::envSlot ? "ENV" : "LFO";
}

juce::Colour slotColour (int slotIndex)
{
    return slotIndex == CombKnob::envSlot ? cyan : amber;
}

int slotForDescription (const juce::var& description)
{
    // Anything other than the envelope payload reads as the LFO. The framework sends drags to this
    // target only after isInterestedInDragSource has accepted one of the two payloads.
    return description.toString() == LfoJack::envPayload ? CombKnob::envSlot : CombKnob::lfoSlot;
}
} // namespace

//==============================================================================
bool CombKnob::KnobSlider::hitTest (int x, int y)
{
    // A point that passThrough claims is refused by the slider, so the press falls to the knob
    // beneath it, where mouseDown edits the rings.
    if (passThrough != nullptr && passThrough ((float) x, (float) y))
        return false;

    return juce::Slider::hitTest (x, y);
}

//==============================================================================
CombKnob::CombKnob (const juce::String& knobName, juce::Colour knobColour, bool isCentred, bool withLock)
    : name (knobName)
    , colour (knobColour)
    , centred (isCentred)
    , hasLock (withLock)
{
    // The slider is fully transparent and supplies only drag handling and the value range; the
    // knob paints everything. 220 px of drag cover the whole range.
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRotaryParameters (arcStart, arcEnd, true);
    slider.setMouseDragSensitivity (220);
    slider.setVelocityBasedMode (false);
    slider.setAlpha (0.0f);

    // As a mouse listener on the slider, the knob also sees presses on it; mouseDown tells the two
    // apart by eventComponent.
    slider.addListener (this);
    slider.addMouseListener (this, false);

    // While a ring is shown the outer band of the dial belongs to the rings.
    slider.passThrough = [this] (float x, float y)
    {
        if (! ringShown())
            return false;

        const float half = (float) slider.getWidth() * 0.5f;
        const float d = juce::Point<float> (x, y).getDistanceFrom ({ half, (float) slider.getHeight() * 0.5f });
        // The slider square equals the dial, so half is the dial radius. A press beyond 0.84 of
        // it, just outside the 0.82 cap, goes to the rings instead of turning the value.
        return d > 0.84f * half;
    };
    addAndMakeVisible (slider);

    lockButton.setLookAndFeel (&lockLook());
    lockButton.setTooltip ("Lock: GENERATE leaves " + name.toLowerCase() + " as it is.");
    if (hasLock)
        addAndMakeVisible (lockButton);
}

CombKnob::~CombKnob()
{
    // An open depth drag is ended first so its parameter gesture closes. The look-and-feel and the
    // listeners are then detached so nothing still points at this knob.
    endDepthDrag();
    lockButton.setLookAndFeel (nullptr);
    slider.removeMouseListener (this);
    slider.removeListener (this);
}

void CombKnob::setModPolarity (std::function<bool()> isBipolar, std::function<void (bool)> setBipolar, int slotIndex)
{
    // Only indices 0 and 1 are valid; slots holds the LFO and envelope entries.
    if (! juce::isPositiveAndBelow (slotIndex, (int) slots.size()))
        return;

    slots[(size_t) slotIndex].isBipolar = std::move (isBipolar);
    slots[(size_t) slotIndex].setBipolar = std::move (setBipolar);
    repaint();
}

void CombKnob::setShowValue (bool shouldShow)
{
    showValue = shouldShow;
    resized();
    repaint();
}

CombKnob::Layout CombKnob::layout() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The top strip takes 20 px for the name or value tag, the bottom 14 px for the value line,
    // and a lock adds a 36 px strip. The dial gets the rest, capped at the width less 14: an 80 x
    // 140 knob with a name, a value line and a lock gets min(140 - 20 - 14 - 36, 66) = 66.
    const float top = (showValue || name.isNotEmpty()) ? 20.0f : 0.0f;
    const float bottom = showValue ? 14.0f : 2.0f;
    const float lockStrip = hasLock ? 36.0f : 0.0f;

    Layout l;
    l.top = top;
    l.diameter = juce::jmax (0.0f, juce::jmin (h - top - bottom - lockStrip, w - 14.0f));
    l.radius = l.diameter * 0.5f;
    l.square = { w * 0.5f - l.radius, top, l.diameter, l.diameter };
    l.centre = { w * 0.5f, top + l.radius };
    return l;
}

float CombKnob::depthOf (int slotIndex) const
{
    if (! juce::isPositiveAndBelow (slotIndex, (int) slots.size()))
        return 0.0f;

    return depthIn (slots[(size_t) slotIndex].depth);
}

// The depth in the parameter's own range, converted from its normalised value; an unbound slot
// reads as depth 0.
float CombKnob::depthIn (const juce::RangedAudioParameter* p)
{
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

bool CombKnob::ringShown() const
{
    // Any nonzero depth shows a ring, negative depths included.
    return depthOf (lfoSlot) != 0.0f || depthOf (envSlot) != 0.0f;
}

bool CombKnob::slotIsBipolar (const ModSlot& s) const
{
    return s.isBipolar != nullptr && s.isBipolar();
}

void CombKnob::togglePolarity (const ModSlot& s)
{
    if (s.setBipolar == nullptr)
        return;

    // With no getter, the toggle switches bipolar on.
    s.setBipolar (s.isBipolar != nullptr ? ! s.isBipolar() : true);
    repaint();
}

// Examples: unipolar 0.25 gives "LFO +25 %" and -0.5 gives "LFO -50 %", while 0 gets no sign. A
// bipolar -0.38 gives "ENV +/-38 %".
juce::String CombKnob::depthTagText (int slotIndex, float depth, bool bipolar)
{
    // Rounded from the exact stored depth; a tie goes to the even neighbour.
    juce::String amount;

    if (bipolar)
        amount = "+/-" + juce::String (juce::roundToInt (std::abs ((double) depth) * 100.0));
    else
        amount = (depth > 0.0f ? "+" : "") + juce::String (juce::roundToInt ((double) depth * 100.0));

    return juce::String (slotWord (slotIndex)) + " " + amount + " %";
}

//==============================================================================
void CombKnob::endDepthDrag()
{
    // With no drag open it only clears the fields; dragSlot -1 marks that no drag is open.
    if (dragDepth != nullptr)
        dragDepth->endChangeGesture();

    dragDepth = nullptr;
    dragSlot = -1;
}

void CombKnob::mouseDown (const juce::MouseEvent& e)
{
    // A press that arrives while a depth drag is still open closes it first: every
    // begun gesture ends.
    endDepthDrag();

    // A knob with no depth parameter bound does nothing more here, leaving the press to the
    // slider.
    if (slots[lfoSlot].depth == nullptr && slots[envSlot].depth == nullptr)
        return;

    // A popup-menu click opens the modulation menu whether it lands on the slider or on the knob's
    // own area.
    if (e.mods.isPopupMenu())
    {
        showModMenu();
        return;
    }

    // Clicks on the slider turn the knob; only the knob's own area edits the rings.
    if (e.eventComponent != this)
        return;

    const float lfoDepth = depthOf (lfoSlot), envDepth = depthOf (envSlot);
    int slot = -1;

    // With both rings shown, distance from the centre picks the ring. At 1.085 of the radius or
    // beyond, between the LFO ring at 1.04 and the envelope ring at 1.125, the press belongs to
    // the envelope.
    if (lfoDepth != 0.0f && envDepth != 0.0f)
    {
        const auto l = layout();
        slot = e.position.getDistanceFrom (l.centre) >= 1.085f * l.radius ? envSlot : lfoSlot;
    }
    else if (lfoDepth != 0.0f)
    {
        slot = lfoSlot;
    }
    else if (envDepth != 0.0f)
    {
        slot = envSlot;
    }
    else
    {
        return;
    }

    // Shift+Alt on a ring flips its polarity instead of starting a drag.
    if (e.mods.isShiftDown() && e.mods.isAltDown())
    {
        togglePolarity (slots[(size_t) slot]);
        return;
    }

    // The start depth is stored so mouseDrag can set absolute values from it plus the total
    // pointer travel.
    dragSlot = slot;
    dragDepth = slots[(size_t) slot].depth;
    dragStartDepth = depthIn (dragDepth);
    dragDepth->beginChangeGesture();
}

void CombKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (dragSlot < 0 || dragDepth == nullptr)
        return;

    // 160 pixels upward add one whole depth.
    const float depth = juce::jlimit (-1.0f, 1.0f, dragStartDepth + (float) e.getDistanceFromDragStartY() / -160.0f);
    // Example: starting at 0.5, dragging 40 px up gives 0.75, and 400 px up is held at 1.
    dragDepth->setValueNotifyingHost (dragDepth->convertTo0to1 (depth));
    repaint();
}

void CombKnob::mouseUp (const juce::MouseEvent&)
{
    // Ending the drag hides the depth tag, so the whole knob repaints.
    endDepthDrag();
    repaint();
}

//==============================================================================
juce::PopupMenu CombKnob::buildModMenu() const
{
    juce::PopupMenu menu;

    for (int slot : { lfoSlot, envSlot })
    {
        const auto& s = slots[(size_t) slot];
        if (s.depth == nullptr)
            continue;

        // Item ids encode the slot and the choice as slot x 10 + item, so slot 1's items are 11 to
        // 16; applyModMenuResult decodes them the same way.
        const int base = slot * 10;
        const juce::String word (slotWord (slot));
        const bool modulated = depthOf (slot) != 0.0f;

        menu.addSectionHeader (word + " > " + name);
        menu.addItem (base + 1, "25 %");
        menu.addItem (base + 2, "50 %");
        menu.addItem (base + 3, "100 %");
        // INVERT, BIPOLAR and REMOVE are greyed out while the ring's depth is zero.
        menu.addItem (base + 4, "INVERT", modulated);
        if (s.setBipolar != nullptr)
            menu.addItem (base + 6, "BIPOLAR  (shift+" + juce::String (keys::alt).toLowerCase() + " click)", modulated,
                          slotIsBipolar (s));
        menu.addItem (base + 5, "REMOVE " + word, modulated);

        if (slot == lfoSlot)
            menu.addSeparator();
    }

    return menu;
}

std::function<void (int)> CombKnob::modMenuCallback()
{
    // A rebinding while the menu is open must not redirect the choice to another comb.
    return [safe = juce::Component::SafePointer<CombKnob> (this), bound = slots] (int result)
    {
        if (auto* knob = safe.getComponent())
            knob->applyModMenuResult (result, bound);
    };
}

void CombKnob::showModMenu()
{
    buildModMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), modMenuCallback());
}

void CombKnob::applyModMenuResult (int result)
{
    applyModMenuResult (result, slots);
}

void CombKnob::applyModMenuResult (int result, const std::array<ModSlot, 2>& menuSlots)
{
    // A result of 0 means the menu was dismissed.
    if (result < 1)
        return;

    // Example: 14 decodes to slot 1, item 4 (INVERT).
    const int slot = result / 10;
    const int item = result - 10 * slot;

    // A slot that has lost its depth parameter since the menu opened takes nothing.
    if (! juce::isPositiveAndBelow (slot, (int) menuSlots.size()) || slots[(size_t) slot].depth == nullptr)
        return;

    // The check above uses the current slots, while the parameter comes from the menu's copy, so
    // both bindings must exist.
    const auto& s = menuSlots[(size_t) slot];
    auto* p = s.depth;
    if (p == nullptr)
        return;

    if (item == 6)
    {
        togglePolarity (s);
        return;
    }

    const float depth = depthIn (p);
    // The presets keep the ring's direction, and zero counts as positive: with depth -0.8,
    // choosing 50 % sets -0.5.
    const float sign = depth < 0.0f ? -1.0f : 1.0f;

    auto set = [this, p] (float newDepth)
    {
        p->setValueNotifyingHost (p->convertTo0to1 (juce::jlimit (-1.0f, 1.0f, newDepth)));
        repaint();
    };

    // One gesture wraps the change so the host records it as a single edit.
    p->beginChangeGesture();
    switch (item)
    {
        case 1:
            set (0.25f * sign);
            break;
        case 2:
            set (0.5f * sign);
            break;
        case 3:
            set (sign);
            break;
        case 4:
            // INVERT negates the depth. A bipolar ring covers the same span afterwards, since it
            // spreads to both sides of the value.
            set (-depth);
            break;
        case 5:
            set (0.0f);
            break;
        default:
            break;
    }
    p->endChangeGesture();
}

//==============================================================================
bool CombKnob::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();

    // A jack is accepted only when its slot has a depth parameter bound.
    return (description == LfoJack::lfoPayload && slots[lfoSlot].depth != nullptr)
        || (description == LfoJack::envPayload && slots[envSlot].depth != nullptr);
}

void CombKnob::itemDragEnter (const SourceDetails& details)
{
    dropHover = slotForDescription (details.description);
    repaint();
}

void CombKnob::itemDragExit (const SourceDetails&)
{
    dropHover = -1;
    repaint();
}

void CombKnob::itemDropped (const SourceDetails& details)
{
    const int slot = slotForDescription (details.description);
    dropHover = -1;

    // A jack switches a silent ring on at half depth; a ring that already moves keeps its depth.
    if (auto* p = slots[(size_t) slot].depth; p != nullptr && depthOf (slot) == 0.0f)
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (0.5f));
        p->endChangeGesture();
    }

    repaint();
}

//==============================================================================
void CombKnob::sliderValueChanged (juce::Slider*)
{
    repaint();
}

void CombKnob::sliderDragStarted (juce::Slider*)
{
    // While the slider is held, the top strip shows the value tag and the value line can show the
    // turning text.
    sliderHeld = true;
    repaint();
}

void CombKnob::sliderDragEnded (juce::Slider*)
{
    sliderHeld = false;
    repaint();
}

//==============================================================================
void CombKnob::resized()
{
    const auto l = layout();
    // The slider covers exactly the dial square, rounded to whole pixels.
    slider.setBounds (juce::roundToInt (l.square.getX()), juce::roundToInt (l.square.getY()),
                      juce::roundToInt (l.square.getWidth()), juce::roundToInt (l.square.getHeight()));

    if (hasLock)
        lockButton.setBounds (getWidth() / 2 - 19, (int) (l.top + l.diameter) + 18, 38, 32);
}

float CombKnob::ringRadius (const Layout& l, int slotIndex) const
{
    // The envelope ring lies outside the LFO ring, at 1.125 against 1.04 of the dial radius; both
    // are beyond the track at 0.93.
    return (slotIndex == envSlot ? 1.125f : 1.04f) * l.radius;
}

float CombKnob::shownLiveValue() const
{
    // Painting uses refreshRings' snapshot, so the dot drawn sits where refreshRings invalidated.
    // Before the first refresh the callback is read directly.
    if (shownRings.valid)
        return shownRings.live;
    return liveValue != nullptr ? liveValue() : std::numeric_limits<float>::quiet_NaN();
}

juce::Rectangle<int> CombKnob::liveDotArea (const Layout& l, int slotIndex, float live) const
{
    // A non-finite live value has no dot and so an empty area.
    if (! std::isfinite (live))
        return {};
    // The 5 px dot is grown by 1.5 px and rounded out to whole pixels so its antialiased edge is
    // covered.
    return liveDot (l.centre, ringRadius (l, slotIndex), angleOf (juce::jlimit (0.0f, 1.0f, live)))
        .expanded (1.5f)
        .getSmallestIntegerContainer();
}

void CombKnob::refreshRings()
{
    ShownRings now;
    now.valid = true;
    now.live = liveValue != nullptr ? liveValue() : std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 2; ++i)
    {
        now.binding[(size_t) i] = slots[(size_t) i].depth;
        now.depth[(size_t) i] = depthOf (i);
        now.bipolar[(size_t) i] = slotIsBipolar (slots[(size_t) i]);
    }

    const auto before = shownRings;
    shownRings = now;
    // The first snapshot, or any change in binding, depth or polarity, repaints the whole knob,
    // since ring arcs and the name's position can move.
    if (! before.valid || before.binding != now.binding || before.depth != now.depth || before.bipolar != now.bipolar)
    {
        repaint();
        return;
    }

    // NaN never equals itself, so two NaNs count as the same value here; otherwise a knob with no
    // live value would repaint every frame.
    const bool sameLive = now.live == before.live || (std::isnan (now.live) && std::isnan (before.live));
    if (sameLive)
        return;

    const auto l = layout();
    // Only the old and new dot areas on each visible ring are repainted.
    for (int i = 0; i < 2; ++i)
        if (now.binding[(size_t) i] != nullptr && now.depth[(size_t) i] != 0.0f)
        {
            repaint (liveDotArea (l, i, before.live));
            repaint (liveDotArea (l, i, now.live));
        }
}

void CombKnob::strokeArc (juce::Graphics& g, ArcIndex index, juce::Point<float> c, float radius, float from, float to,
                          float thickness) const
{
    // The framework's own stroke (Graphics::strokePath), with its outline kept: the
    // stroker's accuracy follows the device scale, so that is part of the key.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The key holds the centre, radius, angles, thickness and device scale. The two angles are
    // stored sorted, so the same arc asked for in either direction reuses the same outline.
    const std::array<float, 7> key { c.x, c.y, radius, juce::jmin (from, to), juce::jmax (from, to), thickness, scale };
    auto& arc = arcOutlines[(size_t) index];

    // Each ArcIndex has its own cached outline, so the track, the value arcs and the ring arcs
    // never evict one another.
    if (! arc.valid || arc.key != key)
    {
        juce::Path centreLine;
        centreLine.addCentredArc (c.x, c.y, radius, radius, 0.0f, key[3], key[4], true);
        arc.outline.clear();
        juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (arc.outline, centreLine, {}, scale);
        arc.key = key;
        arc.valid = true;
    }

    g.fillPath (arc.outline);
}

void CombKnob::paintRing (juce::Graphics& g, const Layout& l, int slotIndex, float p) const
{
    const auto& s = slots[(size_t) slotIndex];
    const float d = depthOf (slotIndex);
    if (s.depth == nullptr || d == 0.0f)
        return;

    const bool env = slotIndex == envSlot;
    const bool bipolar = slotIsBipolar (s);
    const float radius = ringRadius (l, slotIndex);
    const auto ringColour = slotColour (slotIndex);
    const float valueAngle = angleOf (p);

    // A unipolar ring runs from the value to where the depth takes it; a bipolar one
    // spreads to both sides of the value.
    const float far = angleOf (juce::jlimit (0.0f, 1.0f, p + d));
    const float near = bipolar ? angleOf (juce::jlimit (0.0f, 1.0f, p - d)) : valueAngle;

    // Ring arcs come in glow/core pairs per slot, so slot s uses ringGlowArc + 2s and the index
    // after it.
    const auto glowArc = (ArcIndex) (ringGlowArc + 2 * slotIndex);
    g.setColour (ringColour.withAlpha ((juce::uint8) 0x40));
    strokeArc (g, glowArc, l.centre, radius, near, far, env ? 5.0f : 6.0f);
    g.setColour (ringColour);
    strokeArc (g, (ArcIndex) (glowArc + 1), l.centre, radius, near, far, env ? 2.2f : 2.6f);

    if (bipolar)
    {
        g.setColour (tickColour);
        // A bipolar ring gets a dark tick across it at the knob's own value, the centre of its
        // spread.
        g.drawLine ({ onCircle (l.centre, radius - 0.07f * l.radius, valueAngle),
                      onCircle (l.centre, radius + 0.07f * l.radius, valueAngle) },
                    2.0f);
    }

    if (const float live = shownLiveValue(); std::isfinite (live))
    {
        g.setColour (juce::Colours::white);
        // The white dot marks the value liveValue reports, clamped onto the dial.
        g.fillEllipse (liveDot (l.centre, radius, angleOf (juce::jlimit (0.0f, 1.0f, live))));
    }
}

void CombKnob::paintCap (juce::Graphics& g, const Layout& l, float valueAngle)
{
    const float r = 0.82f * l.radius;
    const auto c = l.centre;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    // The drop shadow is slightly larger than the cap and offset down and to the right.
    g.fillEllipse (
        juce::Rectangle<float> (2.1f * r, 2.1f * r).withCentre (c + juce::Point<float> (0.1f * r, 0.16f * r)));

    const auto& cap = knobCap();

    // Without a cap image, a flat disc is drawn with a white pointer running from 0.2 to 0.9 of
    // the cap radius.
    if (! cap.isValid())
    {
        g.setColour (fallbackCap);
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c));
        g.setColour (juce::Colours::white);
        g.drawLine ({ onCircle (c, 0.2f * r, valueAngle), onCircle (c, 0.9f * r, valueAngle) }, 2.0f);
        return;
    }

    // A zero-size dial would give an empty image, so nothing is drawn.
    if (r <= 0.0f)
        return;

    // The rotated cap is resampled once per angle and size into an image at device
    // resolution; the knobs whose rings move repaint every frame at a standing angle, and
    // then only copy it.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float side = 2.0f * r * scale;
    // Subtracting a full turn leaves the same rotation; the top of the dial, 2 pi, maps to
    // rotation 0.
    const float rotation = valueAngle - 2.0f * pi;

    if (! capCache.image.isValid() || rotation != capCache.rotation || side != capCache.side)
    {
        // Two extra pixels leave room for the antialiased edge, so r 20 at scale 2 gives side 80
        // and an 82 px image. The image is reallocated only when its width changes and is
        // otherwise cleared.
        const int n = (int) std::ceil (side) + 2;
        if (capCache.image.getWidth() != n)
            capCache.image = juce::Image (juce::Image::ARGB, n, n, true);
        else
            capCache.image.clear (capCache.image.getBounds());

        const float mid = 0.5f * (float) n;
        juce::Graphics cg (capCache.image);
        cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The cap is scaled to side, centred in the image, then rotated about the image centre.
        cg.drawImageTransformed (
            cap,
            juce::AffineTransform::scale (side / (float) cap.getWidth(), side / (float) cap.getHeight())
                .translated (mid - 0.5f * side, mid - 0.5f * side)
                .rotated (rotation, mid, mid));
        capCache.rotation = rotation;
        capCache.side = side;
    }

    // Drawn back at one device pixel per image pixel: a plain copy, placed to the nearest pixel.
    const float mid = 0.5f * (float) capCache.image.getWidth();
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (
        capCache.image, juce::AffineTransform::translation (-mid, -mid).scaled (1.0f / scale).translated (c.x, c.y));
}

juce::String CombKnob::valueTagText()
{
    // An open depth drag takes priority over a held slider for the tag.
    if (dragSlot >= 0)
        return depthTagText (dragSlot, depthIn (dragDepth), slotIsBipolar (slots[(size_t) dragSlot]));

    if (! sliderHeld)
        return {};

    const double v = slider.getValue();
    auto text = slider.getTextFromValue (v);
    // When a turning callback is set, its tag text follows the slider's own text.
    if (turning != nullptr)
        text << " " << turning (v).tagText;

    return text;
}

juce::String CombKnob::valueLineText()
{
    const double v = slider.getValue();
    // The turning text replaces the value line only while the slider is held.
    return (turning != nullptr && sliderHeld) ? turning (v).lineText : slider.getTextFromValue (v);
}

void CombKnob::paintTopStrip (juce::Graphics& g)
{
    const float w = (float) getWidth();

    if (dragSlot >= 0 || sliderHeld)
    {
        drawValueTag (g, { 0.0f, 0.0f, w, 20.0f }, valueTagText(), dragSlot >= 0 ? slotColour (dragSlot) : colour);
        return;
    }

    // The name moves up a little when the envelope ring's wider circle needs the room.
    const float k = depthOf (envSlot) != 0.0f ? 7.0f : 3.0f;
    g.setColour (ink);
    g.setFont (nameFont());
    g.drawText (name, juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmax (0.0f, 20.0f - k)),
                juce::Justification::centredBottom, false);
}

void CombKnob::paint (juce::Graphics& g)
{
    const auto l = layout();
    const float R = l.radius;
    const auto c = l.centre;

    float p = (float) slider.valueToProportionOfLength (slider.getValue());
    // A non-finite proportion from the slider is drawn at the start of the dial.
    p = std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
    const float a = angleOf (p);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
    strokeArc (g, trackArc, c, 0.93f * R, arcStart, arcEnd, 3.0f);

    // A centred knob draws its value arc from the top (2 pi), any other from the start of the
    // sweep; strokeArc sorts the two angles, so either order works.
    const float reference = centred ? 2.0f * pi : arcStart;
    g.setColour (colour.withAlpha ((juce::uint8) 0x40));
    strokeArc (g, valueGlowArc, c, 0.93f * R, a, reference, 5.0f);
    g.setColour (colour);
    strokeArc (g, valueArc, c, 0.93f * R, a, reference, 2.0f);

    if (dropHover >= 0)
    {
        g.setColour (slotColour (dropHover).withAlpha ((juce::uint8) 0x40));
        // The drop highlight grows by 7 px for the envelope and 4 px for the LFO, matching the
        // ring that would change.
        g.fillEllipse (l.square.expanded (dropHover == envSlot ? 7.0f : 4.0f));
    }

    // The order sets the layering: the rings go over the track and value arcs, the cap over both,
    // and the top strip last.
    paintRing (g, l, lfoSlot, p);
    paintRing (g, l, envSlot, p);
    paintCap (g, l, a);
    paintTopStrip (g);

    if (showValue)
    {
        g.setColour (ink.withAlpha ((juce::uint8) 0xd9));
        g.setFont (lineFont());
        g.drawText (valueLineText(),
                    juce::Rectangle<float> (0.0f, l.top + l.diameter + 1.0f, (float) getWidth(), 14.0f),
                    juce::Justification::centred, false);
    }
}
} // namespace kvui

/*
 * Implements a screen field that edits a parameter by vertical dragging through a
 * ParameterAttachment. The attachment's callback is the only writer of `value`, which paint
 * formats with crtValueText. A drag accumulates in the private dragValue and is sent as one
 * gesture. That gesture begins on mouseDown and ends on mouseUp, on rebinding to another
 * parameter, or on destruction, so none is left open. A double-click sends 0 as a gesture of its
 * own.
 */
#include "ui/controls/CrtValue.h"

#include "ui/controls/CrtButton.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace kvui
{
namespace
{
// For a range of -1..1, each unit of upward travel adds 2 / 200 = 0.01, or 0.001 with Shift.
constexpr float fullRangeTravel = 200.0f; // units of vertical travel across the range
constexpr float fineFactor = 0.1f; // Shift
constexpr float deadZone = 0.015f; // |value| below this is sent as exactly 0
constexpr float activeThreshold = 0.005f; // a field away from 0 draws brighter
} // namespace

CrtValue::CrtValue (const juce::String& labelText)
    : label (labelText)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

CrtValue::~CrtValue()
{
    // Closes any gesture still open while the attachment still exists.
    endDrag();
}

void CrtValue::endDrag()
{
    // Ends a gesture only if mouseDown began one.
    if (dragging && attachment != nullptr)
        attachment->endGesture();

    dragging = false;
}

void CrtValue::setParameter (juce::RangedAudioParameter* p)
{
    if (p == parameter)
        return;

    // The open gesture belongs to the old attachment, so it must end before that attachment is
    // reset.
    endDrag();
    parameter = p;
    attachment.reset();

    if (p == nullptr)
        return;

    attachment = std::make_unique<juce::ParameterAttachment> (*p,
                                                              [this] (float v)
                                                              {
                                                                  value = v;
                                                                  repaint();
                                                              });
    // Calls the callback with the parameter's current value, so the field shows it straight away.
    attachment->sendInitialUpdate();
}

void CrtValue::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}
void CrtValue::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void CrtValue::mouseDown (const juce::MouseEvent& e)
{
    // Ctrl and right-button presses start no drag; without an attachment there is nothing to drag.
    if (attachment == nullptr || e.mods.isCtrlDown() || e.mods.isRightButtonDown())
        return;

    // The drag starts from the shown value and then runs on its own copy.
    dragValue = value;
    lastY = e.position.y;
    dragging = true;
    attachment->beginGesture();
    repaint();
}

void CrtValue::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || parameter == nullptr)
        return;

    // Each event adds only the movement since the previous one, so Shift can change the rate
    // partway through a drag.
    const float dy = lastY - e.position.y; // upward is positive
    lastY = e.position.y;

    const auto& range = parameter->getNormalisableRange();
    const float k = e.mods.isShiftDown() ? fineFactor : 1.0f;
    // dragValue stays clamped to the parameter's range.
    dragValue = juce::jlimit (range.start, range.end, dragValue + (range.end - range.start) / fullRangeTravel * k * dy);

    // Only the value sent snaps to 0; the drag itself runs on, so it leaves the dead zone
    // as smoothly as it entered.
    attachment->setValueAsPartOfGesture (std::abs (dragValue) < deadZone ? 0.0f : dragValue);
}

void CrtValue::mouseUp (const juce::MouseEvent&)
{
    endDrag();
    repaint();
}

void CrtValue::mouseDoubleClick (const juce::MouseEvent&)
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (0.0f);
}

void CrtValue::paint (juce::Graphics& g)
{
    drawCrtValue (g, getWidth(), getHeight(), crtValueText (label, value), value, isMouseOver(), dragging);
}

juce::String crtValueText (const juce::String& label, float value)
{
    // Hundredths from the float's exact value (exact in double), a tie to the even one.
    const double n = std::nearbyint ((double) value * 100.0);

    // A non-finite value shows as dashes after the label.
    if (! std::isfinite (n))
        return label + " --";

    const auto digits = juce::String ((juce::int64) n);
    return label + " " + (n > 0.0 ? "+" + digits : digits);
}

void drawCrtValue (juce::Graphics& g, int w, int h, const juce::String& text, float value, bool over, bool dragging)
{
    const auto area = crtArea (w, h);
    const bool active = std::abs (value) > activeThreshold;

    // Hover and drag show the same bright caption whatever the value, and return before the idle
    // look.
    if (over || dragging)
    {
        g.setColour (phosphor.withAlpha (dragging ? 0.3f : 0.15f));
        g.fillRoundedRectangle (area, 2.0f);
        g.setColour (phosphor.withAlpha (0.8f));
        g.drawRoundedRectangle (area, 2.0f, 1.0f);
        drawCrtCaption (g, area, text, crtBrightText());
        return;
    }

    // At rest, the outline and text are brighter when the value is away from 0, so set fields
    // stand out.
    g.setColour (phosphor.withAlpha (active ? 0.5f : 0.22f));
    g.drawRoundedRectangle (area, 2.0f, 1.0f);
    drawCrtCaption (g, area, text, phosphor.withAlpha ((juce::uint8) (active ? 0xf2 : 0x66)));
}
} // namespace kvui

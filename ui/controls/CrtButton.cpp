/*
 * Implements the screen push button and the drawing helpers that the value fields share. The
 * button keeps no hover or press state of its own: it repaints on each enter, exit, press and
 * release, and paint reads isMouseOver and isMouseButtonDown.
 */
#include "ui/controls/CrtButton.h"

#include "ui/controls/ChangeAware.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

namespace kvui
{
CrtButton::CrtButton (const juce::String& caption)
    : label (caption)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void CrtButton::setLabel (const juce::String& text)
{
    setRepainting (*this, label, text);
}

void CrtButton::setLit (bool shouldBeLit)
{
    setRepainting (*this, lit, shouldBeLit);
}

void CrtButton::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}
void CrtButton::mouseExit (const juce::MouseEvent&)
{
    repaint();
}
void CrtButton::mouseDown (const juce::MouseEvent&)
{
    repaint();
}

void CrtButton::mouseUp (const juce::MouseEvent& e)
{
    repaint();

    // A press dragged off the button before release is a change of mind.
    if (onClick != nullptr && juce::isPositiveAndBelow (e.x, getWidth()) && juce::isPositiveAndBelow (e.y, getHeight()))
        onClick();
}

void CrtButton::paint (juce::Graphics& g)
{
    drawCrtButton (g, getWidth(), getHeight(), label, lit, isMouseOver(), isMouseButtonDown());
}

juce::Rectangle<float> crtArea (int w, int h)
{
    // Sizes below one pixel clamp to an empty box instead of a negative one.
    return { 0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0) };
}

juce::Colour crtBrightText()
{
    return juce::Colours::white.interpolatedWith (phosphor, 0.4f);
}

void drawCrtCaption (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour)
{
    g.setFont (font (11.0f, true));
    // The lowered shadow copy is drawn first, at alpha 0x33, so the caption in `colour` lies on
    // top of it.
    g.setColour (phosphor.withAlpha ((juce::uint8) 0x33));
    g.drawText (text, area.translated (0.0f, 1.0f), juce::Justification::centred, true);
    g.setColour (colour);
    g.drawText (text, area, juce::Justification::centred, true);
}

void drawCrtButton (juce::Graphics& g, int w, int h, const juce::String& label, bool lit, bool over, bool down)
{
    const auto area = crtArea (w, h);

    if (over || lit)
    {
        // The fill is brightest while held, dimmer when lit, and faintest on hover alone. A press
        // shows only while over or lit, since `down` is read only inside this branch.
        g.setColour (phosphor.withAlpha ((juce::uint8) (down ? 0x59 : lit ? 0x47 : 0x2e)));
        g.fillRoundedRectangle (area, 2.0f);
    }

    // The outline brightens under the pointer, whether or not the button is lit.
    g.setColour (phosphor.withAlpha ((juce::uint8) (over ? 0xe6 : 0x80)));
    g.drawRoundedRectangle (area, 2.0f, 1.0f);

    drawCrtCaption (g, area, label, over || lit ? crtBrightText() : phosphor.withAlpha ((juce::uint8) 0xd9));
}
} // namespace kvui

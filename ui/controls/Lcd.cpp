/*
 * Paints the preset display, two glowing text lines between a left and a right arrow, and sends
 * each click to one of three callbacks according to where it lands. setText and setSubText store
 * the lines through setRepainting, and paint reads the stored fields.
 */
#include "ui/controls/Lcd.h"

#include "ui/controls/ChangeAware.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

namespace kvui
{
namespace
{
// Text with a soft phosphor bloom: four faint copies a pixel off each way, then the text.
void glowText (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> box, juce::Colour colour)
{
    g.setColour (phosphor.withAlpha ((juce::uint8) 0x2e));
    for (const auto offset : { juce::Point<float> (-1.0f, 0.0f), juce::Point<float> (1.0f, 0.0f),
                               juce::Point<float> (0.0f, -1.0f), juce::Point<float> (0.0f, 1.0f) })
        g.drawText (s, box + offset, juce::Justification::centred, true);

    g.setColour (colour);
    g.drawText (s, box, juce::Justification::centred, true);
}
} // namespace

void Lcd::setText (const juce::String& line)
{
    setRepainting (*this, text, line);
}

void Lcd::setSubText (const juce::String& line)
{
    setRepainting (*this, subText, line);
}

void Lcd::mouseDown (const juce::MouseEvent& e)
{
    // The arrows own a strip of about 20 pixels at each end; the rest opens the list.
    const auto& action = e.x <= 21 ? onPrev : e.x > getWidth() - 22 ? onNext : onClick;

    if (action != nullptr)
        action();
}

void Lcd::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff102a14u), w * 0.5f, h * 0.5f, juce::Colour (0xff040b05u),
                                             0.0f, 0.0f, true));
    g.fillAll();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    // Darkens one row in every three to draw the scanlines.
    for (int y = 0; y < getHeight(); y += 3)
        g.fillRect (0, y, getWidth(), 1);

    // The text boxes leave 22 pixels at each side for the arrows and 6 at the top and bottom. The
    // first line takes 56% of the inner height.
    const float tw = juce::jmax (0.0f, w - 44.0f);
    const float th = juce::jmax (0.0f, h - 12.0f);
    const float th1 = 0.56f * th;

    g.setFont (font (15.0f, true));
    glowText (g, text, { 22.0f, 6.0f, tw, th1 }, phosphor);

    g.setFont (font (10.5f, false));
    glowText (g, subText, { 22.0f, 6.0f + th1, tw, th - th1 }, phosphor.withAlpha ((juce::uint8) 0xb2));

    g.setFont (font (15.0f, true));
    const auto arrow = phosphor.withAlpha ((juce::uint8) 0xcc);
    glowText (g, "<", { 0.0f, 0.0f, 20.0f, h }, arrow);
    glowText (g, ">", { w - 20.0f, 0.0f, 20.0f, h }, arrow);

    // Adds a faint sheen that fades out over the top half.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0f), 0.0f, 0.0f,
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, h * 0.5f, false));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmax (0.0f, h * 0.5f)));
}
} // namespace kvui

/*
 * Draws and drives the three-position launch key. The parameter attachment pushes each new value
 * into `value` and `leverAngle` and repaints, so painting only reads those two fields. Mouse and
 * wheel input go through the shared StepGesture, which writes back through the same attachment.
 * Each mouse press first closes any gesture still open before starting a new one.
 */
#include "ui/controls/KeySwitch.h"

#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

namespace kvui
{
namespace
{
// The side words sit at radius 46, 0.85 rad either side of straight up, pushed a further
// 14 x sin 0.85 outward so that the longer words clear the key.
struct Word
{
    const char* text;
    float dx, dy;
};
const Word words[KeySwitch::numPositions] = { { "SAFE", -45.0768f, -30.3592f },
                                              { "ARMED", 0.0f, -46.0f },
                                              { "NUKE", 45.0768f, -30.3592f } };

constexpr float imageSide = 73.6f;
constexpr float turningDiameter = 45.632f;
} // namespace

KeySwitch::KeySwitch (juce::RangedAudioParameter& parameter)
    : attachment (parameter,
                  [this] (float v)
                  {
                      value = v;
                      // Maps the three positions onto the turn: 0 gives -0.85 rad, 1 gives 0 and 2
                      // gives +0.85 rad, the same angles the side words sit at.
                      leverAngle = (v - 1.0f) * 0.85f;
                      repaint();
                  })
{
    attachment.sendInitialUpdate();
    setTooltip ("Launch key = WILDNESS. SAFE: small tweaks of the current comb. ARMED: new comb nearby. "
                "NUKE: anything goes. Drag up/down, click a side or scroll.");
}

KeySwitch::~KeySwitch()
{
    // A drag cut short by the key going away still ends its gesture.
    step.up (attachment);
}

int KeySwitch::position() const
{
    // Truncates and clamps the raw value, so a value of 2.7 shows NUKE and a negative one shows
    // SAFE.
    return juce::jlimit (0, numPositions - 1, (int) value);
}

void KeySwitch::mouseDown (const juce::MouseEvent&)
{
    // Closes any gesture still open before the new press starts its own.
    step.up (attachment);
    step.down (position());
}

void KeySwitch::mouseDrag (const juce::MouseEvent& e)
{
    step.drag (e, position(), numPositions, attachment);
}

void KeySwitch::mouseUp (const juce::MouseEvent& e)
{
    // A true result from step.up makes the release a click, which steps toward the side clicked.
    // For example, on a key 120 wide a release at x = 70 asks for position + 1.
    if (step.up (attachment))
        StepGesture::write (e.x >= getWidth() / 2 ? position() + 1 : position() - 1, numPositions, attachment);
}

void KeySwitch::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    StepGesture::wheel (w, position(), numPositions, attachment);
}

void KeySwitch::paint (juce::Graphics& g)
{
    // The key sits 10 pixels below the component's middle, which leaves room for the words above
    // it.
    const juce::Point<float> c ((float) getWidth() * 0.5f, (float) getHeight() * 0.5f + 10.0f);

    g.setFont (font (11.0f, true));
    for (int i = 0; i < numPositions; ++i)
    {
        const auto& w = words[i];
        // NUKE alone is red. The words not chosen are drawn at 55% opacity.
        const auto colour = i == 2 ? red : ink;
        g.setColour (i == position() ? colour : colour.withAlpha (0.55f));
        g.drawText (w.text, juce::Rectangle<float> (60.0f, 14.0f).withCentre (c + juce::Point<float> (w.dx, w.dy)),
                    juce::Justification::centred, false);
    }

    const auto square = juce::Rectangle<float> (imageSide, imageSide).withCentre (c);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (juce::Rectangle<float> (69.184f, 69.184f)
                       .withPosition (square.getTopLeft() + juce::Point<float> (4.208f, 5.208f)));

    const auto& img = keySwitchImage();
    // Without the picture only the words and the drop shadow are drawn.
    if (! img.isValid())
        return;

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (img, square, juce::RectanglePlacement::stretchToFit);

    // Only the key's centre turns: the picture again, clipped to the centre and rotated.
    juce::Graphics::ScopedSaveState state (g);
    juce::Path centre;
    centre.addEllipse (juce::Rectangle<float> (turningDiameter, turningDiameter).withCentre (c));
    g.reduceClipRegion (centre);
    // Rotating about the key's centre turns only the clipped disc, so the bezel in the first
    // drawing stays still.
    g.addTransform (juce::AffineTransform::rotation (leverAngle, c.x, c.y));
    g.drawImage (img, square, juce::RectanglePlacement::stretchToFit);
}
} // namespace kvui

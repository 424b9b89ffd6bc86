/*
 * Paints a modulation socket and starts a drag-and-drop from it. isEnv chooses the tooltip, the
 * ring colour and the payload string. A drag finds the nearest drag container among the parents
 * and hands it the payload, the jack itself and a plug image.
 */
#include "ui/controls/LfoJack.h"

#include "ui/look/HandCursor.h"
#include "ui/look/KeyNames.h"
#include "ui/screens/LfoScreen.h"
#include "ui/look/Palette.h"

namespace kvui
{
namespace
{
const juce::Colour metalLight { 0xffd8d8d0u };
const juce::Colour metalDark { 0xff4a4b44u };
const juce::Colour socketHole { 0xff060606u };
} // namespace

LfoJack::LfoJack (bool env)
    : isEnv (env)
{
    // Only the LFO ring has a polarity: the ENV jack's tip offers no bipolar toggle.
    setTooltip (
        isEnv
            ? juce::String ("Drag this jack onto a knob: the ENV (started by your MIDI notes) moves it. Then drag the "
                            "cyan ring to set the depth (right-click the knob: more, or remove).")
            : juce::String (
                  "Drag this jack onto a knob: the LFO moves it. Then drag the orange ring to set the depth; Shift + ")
                + keys::alt + " click the ring: unipolar / bipolar (right-click the knob: more, or remove).");
    setMouseCursor (draggingHandCursor());
}

juce::Colour LfoJack::inkColour() const
{
    return isEnv ? cyan : lfoInk;
}

juce::String LfoJack::dragDescription() const
{
    return isEnv ? envPayload : lfoPayload;
}

juce::Image LfoJack::dragImage() const
{
    const auto k = inkColour();
    // Creates a 34 x 34 image cleared to transparent, holding a faint halo, the coloured plug and
    // a highlight.
    juce::Image img (juce::Image::ARGB, 34, 34, true);
    juce::Graphics g (img);
    g.setColour (k.withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (1.0f, 1.0f, 32.0f, 32.0f);
    g.setColour (k);
    g.fillEllipse (9.0f, 9.0f, 16.0f, 16.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.fillEllipse (13.0f, 12.0f, 6.0f, 5.0f);
    return img;
}

void LfoJack::mouseDrag (const juce::MouseEvent&)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    // Does nothing without a container, and never starts a second drag while one is running.
    if (container == nullptr || container->isDragAndDropActive())
        return;

    // The final true lets the drag go on to other JUCE windows.
    container->startDragging (dragDescription(), this, juce::ScaledImage (dragImage(), 1.0), true);
}

void LfoJack::paint (juce::Graphics& g)
{
    const auto c = getLocalBounds().toFloat().getCentre();
    // The socket takes 0.42 of the shorter side, so a component of zero size draws nothing.
    const float r = 0.42f * (float) juce::jmin (getWidth(), getHeight());
    if (r <= 0.0f)
        return;

    const auto disc = [&] (float diameter, juce::Point<float> centre)
    { return juce::Rectangle<float> (diameter, diameter).withCentre (centre); };

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (disc (2.0f * r, c + juce::Point<float> (1.0f, 1.8f)));

    g.setGradientFill (juce::ColourGradient (metalLight, c - juce::Point<float> (r, r), metalDark,
                                             c + juce::Point<float> (r, r), false));
    g.fillEllipse (disc (2.0f * r, c));

    g.setColour (inkColour());
    // The coloured ring sits between the metal rim and the hole.
    g.drawEllipse (disc (1.2f * r, c), 1.7f);

    g.setColour (socketHole);
    g.fillEllipse (disc (0.9f * r, c));
}
} // namespace kvui

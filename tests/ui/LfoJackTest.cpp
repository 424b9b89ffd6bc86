// The modulation jacks: what a drag carries and shows, and a jack that has no drag-and-drop
// container to start one. (A real drag needs a real mouse: the sheet viewer shows it.)

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/look/HandCursor.h"
#include "ui/controls/LfoJack.h"
#include "ui/screens/LfoScreen.h"
#include "ui/look/Palette.h"

TEST (LfoJack, CarriesItsSourcesDescriptionAndTooltip)
{
    kvui::LfoJack lfo (false), env (true);
    EXPECT_EQ (lfo.dragDescription(), "KELVANE_LFO");
    EXPECT_EQ (env.dragDescription(), "KELVANE_ENV");
    EXPECT_EQ (lfo.inkColour(), kvui::lfoInk);
    EXPECT_EQ (env.inkColour(), kvui::cyan);
    EXPECT_TRUE (
        lfo.getTooltip().startsWith ("Drag this jack onto a knob: the LFO moves it. Then drag the orange ring"));
    EXPECT_TRUE (env.getTooltip().startsWith (
        "Drag this jack onto a knob: the ENV (started by your MIDI notes) moves it. Then drag the cyan ring"));
    // Only the LFO ring has a polarity: the ENV jack must not promise one.
    EXPECT_TRUE (lfo.getTooltip().contains ("unipolar / bipolar"));
    EXPECT_FALSE (env.getTooltip().containsIgnoreCase ("bipolar"));
    EXPECT_TRUE (env.getTooltip().contains ("(right-click the knob: more, or remove)"));
    EXPECT_EQ (lfo.getMouseCursor(), kvui::draggingHandCursor());
}

TEST (LfoJack, DragImageIsAPlugInTheSourcesColour)
{
    for (const bool isEnv : { false, true })
    {
        SCOPED_TRACE (isEnv);
        const kvui::LfoJack jack (isEnv);
        const auto img = jack.dragImage();
        const auto k = jack.inkColour();
        ASSERT_EQ (img.getBounds(), juce::Rectangle<int> (0, 0, 34, 34));

        // Solid plug in the middle (below the highlight), faint rim, clear corners.
        EXPECT_EQ (img.getPixelAt (17, 22), k);
        const auto rim = img.getPixelAt (4, 17);
        EXPECT_NEAR (rim.getAlpha(), 0x4c, 2);
        EXPECT_EQ (img.getPixelAt (0, 0).getAlpha(), 0);
        // The white highlight sits up and left of the centre.
        const auto glint = img.getPixelAt (16, 14);
        EXPECT_GT (glint.getRed() + glint.getGreen() + glint.getBlue(), k.getRed() + k.getGreen() + k.getBlue());
    }
}

TEST (LfoJack, DraggedOutsideAnyContainerDoesNothing)
{
    juce::Component parent;
    kvui::LfoJack jack (false);
    parent.addAndMakeVisible (jack);
    jack.setBounds (0, 0, 22, 22);
    uitest::Gesture g (jack);
    g.down ({ 11.0f, 11.0f });
    g.drag ({ 40.0f, 30.0f });
    g.up();
    EXPECT_EQ (juce::DragAndDropContainer::findParentDragContainerFor (&jack), nullptr);
}

TEST (LfoJack, PaintsASocketAtAnySize)
{
    kvui::LfoJack jack (true);
    for (const auto size :
         { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (22, 22), juce::Point<int> (60, 20) })
    {
        jack.setSize (size.x, size.y);
        EXPECT_NO_FATAL_FAILURE (uitest::paintAt (jack, 2.0f));
    }

    jack.setSize (22, 22);
    const auto img = uitest::paintAt (jack, 2.0f);
    // The dark hole in the middle, the cyan ring around it, clear corners.
    const auto hole = uitest::pixelAt (img, 2.0f, 11.0f, 11.0f);
    EXPECT_LT (hole.getBrightness(), 0.05f);
    const auto ring = uitest::pixelAt (img, 2.0f, 11.0f + 0.6f * 9.24f, 11.0f);
    EXPECT_GT (ring.getBlue(), 180);
    EXPECT_LT (ring.getRed(), 160);
    EXPECT_EQ (uitest::pixelAt (img, 2.0f, 0.5f, 0.5f).getAlpha(), 0);
}

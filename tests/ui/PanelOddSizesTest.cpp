// Every panel widget painted at sizes the editor never uses (empty, a pixel, a sliver)
// and clicked there: nothing fails, nothing is written out of bounds.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/CombPanel.h"
#include "ui/controls/CrtButton.h"
#include "ui/controls/CrtValue.h"
#include "ui/controls/LaunchButton.h"
#include "ui/controls/Lcd.h"
#include "ui/controls/Led.h"
#include "ui/look/Palette.h"
#include "ui/controls/VoicingPad.h"

#include <memory>
#include <vector>

TEST (PanelWidgets, PaintAndTakeClicksAtOddSizes)
{
    // The widgets are held through their juce::Component base so one loop drives all of them;
    // VoicingPad must stay last, because the check after the loops casts widgets.back() to it.
    std::vector<std::unique_ptr<juce::Component>> widgets;
    widgets.push_back (std::make_unique<kvui::LaunchButton>());
    widgets.push_back (std::make_unique<kvui::Lcd>());
    widgets.push_back (std::make_unique<kvui::CombPanel>());
    widgets.push_back (std::make_unique<kvui::Led> (kvui::amber));
    widgets.push_back (std::make_unique<kvui::CrtButton> ("TAIL FREE"));
    widgets.push_back (std::make_unique<kvui::CrtValue> ("BEND"));
    widgets.push_back (std::make_unique<kvui::VoicingPad>());

    // The sizes are zero area, a single pixel, two slivers three pixels thick in either direction
    // and a small square; at (0, 0) there is no pixel to paint at all.
    for (auto& w : widgets)
        for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (3, 500),
                                 juce::Point<int> (500, 3), juce::Point<int> (7, 7) })
        {
            SCOPED_TRACE (size.toString());
            w->setSize (size.x, size.y);
            for (const float scale : { 1.0f, 2.0f })
                uitest::paintAt (*w, scale);

            uitest::Gesture g (*w);
            // At the two smallest sizes the press at (1, 1) already lies on or past the edge, and
            // the drag to y = -5 leaves the widget at every size, so each control gets pointer
            // positions outside its bounds.
            g.down ({ 1.0f, 1.0f });
            g.drag ({ 2.0f, -5.0f });
            g.up();
            g.doubleClick ({ 0.5f, 0.5f });
        }

    // A dynamic_cast to a reference throws std::bad_cast instead of giving null if the last widget
    // is not a VoicingPad.
    auto& pad = dynamic_cast<kvui::VoicingPad&> (*widgets.back());
    // Whatever the gestures did at these sizes, every level the pad holds must still lie in 0..1.
    for (const float l : pad.levels)
        EXPECT_TRUE (l >= 0.0f && l <= 1.0f);
}

TEST (PanelWidgets, LampsPlacedByTheirOwnBoxesAtOddSizes)
{
    kvui::Led led (kvui::amber);
    kvui::CombPanel panel;
    led.level = 1.0f;
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (3, 500),
                             juce::Point<int> (500, 3), juce::Point<int> (7, 7) })
    {
        SCOPED_TRACE (size.toString());
        // The box sits at (10, 20) rather than at the origin, so a lamp or panel that dropped the
        // position or rebuilt the box from its size alone would fail the equality checks;
        // zero-sized boxes must come back as given too.
        const juce::Rectangle<int> box (10, 20, size.x, size.y);
        led.setLampBounds (box);
        panel.setPanelBounds (box);
        EXPECT_EQ (led.getLampBounds(), box);
        EXPECT_EQ (panel.getPanelBounds(), box);
        for (const float scale : { 1.0f, 2.0f })
        {
            uitest::paintAt (led, scale);
            uitest::paintAt (panel, scale);
        }
        // A temporary Gesture clicks the panel once for each box size, after both widgets have
        // been painted with that box.
        uitest::Gesture (panel).click ({ 1.0f, 1.0f });
    }
}

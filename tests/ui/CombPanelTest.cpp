// The comb panel: key and lamp zones, what clicks report, the tooltips, and the painted
// keys, digits and lamps.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/CombPanel.h"
#include "ui/look/Palette.h"

#include <vector>

namespace
{
using Zone = kvui::CombPanel::Zone;

// The editor's panel, 74 x 138: rows 46 high, keys at y 7, 53 and 99, lamps at x 61.
struct Panel : ::testing::Test
{
    kvui::CombPanel panel;
    std::vector<int> selects, toggles;

    void SetUp() override
    {
        panel.setSize (74, 138);
        panel.onSelect = [this] (int i) { selects.push_back (i); };
        panel.onToggle = [this] (int i) { toggles.push_back (i); };
    }
};
} // namespace

TEST_F (Panel, ZonesAtTheirBoundaries)
{
    const struct
    {
        float x, y;
        Zone::Kind kind;
        int index;
    } table[] = {
        { 20, 20, Zone::key, 0 },     { 20, 66, Zone::key, 1 },      { 20, 112, Zone::key, 2 },
        { -2, 20, Zone::key, 0 },     { -2.1f, 20, Zone::none, -1 }, // key column [-2, 44)
        { 43.9f, 20, Zone::key, 0 },  { 44, 20, Zone::none, -1 },    { 20, 5, Zone::key, 0 },
        { 20, 4.9f, Zone::none, -1 }, // key 0 rows [5, 41)
        { 20, 40.9f, Zone::key, 0 },  { 20, 41, Zone::none, -1 },    { 20, 45, Zone::none, -1 },
        { 20, 51, Zone::key, 1 }, // between rows 0 and 1
        { 46, 20, Zone::led, 0 },     { 45.9f, 20, Zone::none, -1 }, // lamp column [46, 76)
        { 75.9f, 20, Zone::led, 0 },  { 76, 20, Zone::none, -1 },    { 60, 8, Zone::led, 0 },
        { 60, 7.9f, Zone::none, -1 }, // lamp 0 rows [8, 38)
        { 60, 37.9f, Zone::led, 0 },  { 60, 38, Zone::none, -1 },    { 60, 70, Zone::led, 1 },
        { 60, 120, Zone::led, 2 },
    };

    for (const auto& row : table)
    {
        const auto z = panel.zoneAt ({ row.x, row.y });
        EXPECT_EQ (z.kind, row.kind) << row.x << ", " << row.y;
        EXPECT_EQ (z.index, row.index) << row.x << ", " << row.y;
    }

    // On a narrow panel the two columns overlap and the lamp wins.
    panel.setSize (50, 138);
    EXPECT_EQ (panel.zoneAt ({ 30, 20 }).kind, Zone::led);
    EXPECT_EQ (panel.zoneAt ({ 21, 20 }).kind, Zone::key);
}

TEST_F (Panel, KeySelectsAndLampTogglesWithoutTouchingState)
{
    uitest::Gesture key (panel);
    key.down ({ 20, 66 });
    EXPECT_EQ (selects, std::vector<int> { 1 });
    EXPECT_EQ (panel.pressed, 1);
    key.up();
    EXPECT_EQ (panel.pressed, -1);

    // A lamp click toggles only that comb: no select, no press.
    uitest::Gesture (panel).click ({ 60, 120 });
    EXPECT_EQ (toggles, std::vector<int> { 2 });
    EXPECT_EQ (selects.size(), 1u);

    // Between rows nothing happens.
    uitest::Gesture (panel).click ({ 20, 45 });
    EXPECT_EQ (selects.size(), 1u);
    EXPECT_EQ (toggles.size(), 1u);

    // The panel only reports: what it shows is written back by its owner.
    EXPECT_EQ (panel.selected, 0);
    EXPECT_TRUE (panel.enabled[0]);
    EXPECT_FALSE (panel.enabled[2]);

    panel.onSelect = nullptr;
    panel.onToggle = nullptr;
    uitest::Gesture (panel).down ({ 20, 20 });
    EXPECT_EQ (panel.pressed, 0); // still pressed, with nothing to call
    uitest::Gesture (panel).click ({ 60, 20 });
}

TEST_F (Panel, TooltipsNameTheZone)
{
    const struct
    {
        float x, y;
        const char* tip;
    } table[] = {
        { 60, 20, "Comb 1 is ON: click to switch it off (bypassed)." },
        { 60, 66, "Comb 2 is OFF: click to switch it on." },
        { 60, 112, "Comb 3 is OFF: click to switch it on." },
        { 20, 112,
          "Show comb 3 on the panel (knobs, LFO, GENERATE). The three combs run one after the other: 1 > 2 > 3." },
        { 20, 45, "" },
        { 100, 20, "" },
    };

    for (const auto& row : table)
        EXPECT_EQ (panel.tooltipAt ({ row.x, row.y }), juce::String (row.tip)) << row.x << ", " << row.y;

    panel.enabled[1] = true;
    EXPECT_EQ (panel.tooltipAt ({ 60, 66 }), "Comb 2 is ON: click to switch it off (bypassed).");

    // Without a real pointer over it the framework's query still answers safely.
    EXPECT_NO_THROW (panel.getTooltip());
}

TEST_F (Panel, PaintsKeysDigitsAndLamps)
{
    panel.enabled[2] = true;

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto img = uitest::paintAt (panel, scale);

        // Lamps at (61, y + 16): lit for combs 1 and 3, dark for comb 2.
        const auto lamp0 = uitest::pixelAt (img, scale, 62.5f, 24.5f);
        const auto lamp1 = uitest::pixelAt (img, scale, 62.5f, 70.5f);
        const auto lamp2 = uitest::pixelAt (img, scale, 62.5f, 116.5f);
        EXPECT_GT (lamp0.getGreen(), 200);
        EXPECT_LT (lamp1.getGreen(), 100);
        EXPECT_EQ (lamp0, lamp2);

        // The selected key wears the lit cap, the others the grey one.
        const auto lit = uitest::pixelAt (img, scale, 8.0f, 12.0f), grey = uitest::pixelAt (img, scale, 8.0f, 58.0f);
        EXPECT_GT (lit.getRed() - lit.getBlue(), 60);
        EXPECT_LT (std::abs (grey.getRed() - grey.getBlue()), 30);

        // The digit is dark ink on the cap.
        int darkest = 255;
        for (float y = 14.0f; y < 28.0f; y += 0.5f)
            for (float x = 16.0f; x < 26.0f; x += 0.5f)
                darkest = juce::jmin (darkest, (int) (uitest::pixelAt (img, scale, x, y).getBrightness() * 255.0f));
        EXPECT_LT (darkest, 80);
    }

    // A pressed key sinks: its cap darkens where the pressed overlay lies.
    const auto before = uitest::pixelAt (uitest::paintAt (panel, 1.0f), 1.0f, 21.0f, 60.0f);
    panel.pressed = 1;
    const auto after = uitest::pixelAt (uitest::paintAt (panel, 1.0f), 1.0f, 21.0f, 60.0f);
    EXPECT_LT (after.getBrightness(), before.getBrightness());
}

// Placed by its panel's box, the component grows around the panel for the lamps' halos;
// the keys, lamps and click zones stay where they were on the panel.
TEST_F (Panel, PanelBoxLeavesRoomForTheLampsHalos)
{
    const juce::Rectangle<int> box (52, 158, 74, 138);
    kvui::CombPanel roomy;
    roomy.setPanelBounds (box);
    roomy.onSelect = [this] (int i) { selects.push_back (i); };
    roomy.onToggle = [this] (int i) { toggles.push_back (i); };
    EXPECT_EQ (roomy.getPanelBounds(), box);
    const int room = box.getX() - roomy.getX();
    ASSERT_GT (room, 0);
    EXPECT_EQ (roomy.lampCentre (1), juce::Point<float> (61.0f, 69.0f));

    // Clicks and tooltips answer at the same panel points, now offset by the room.
    const juce::Point<float> offset ((float) room, (float) room);
    uitest::Gesture (roomy).click (juce::Point<float> (20, 66) + offset);
    uitest::Gesture (roomy).click (juce::Point<float> (60, 120) + offset);
    uitest::Gesture (roomy).click (juce::Point<float> (1, 1)); // in the room: nothing
    EXPECT_EQ (selects, std::vector<int> { 1 });
    EXPECT_EQ (toggles, std::vector<int> { 2 });

    roomy.enabled[0] = roomy.enabled[1] = roomy.enabled[2] = true;
    panel.enabled[0] = panel.enabled[1] = panel.enabled[2] = true;
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto cut = uitest::paintAt (panel, scale), whole = uitest::paintAt (roomy, scale);

        // The bare panel's lamp glow reaches its right edge; with room it fades out inside.
        EXPECT_GT (uitest::pixelAt (cut, scale, 73.5f, 23.0f).getAlpha(), 8);
        EXPECT_EQ (uitest::edgeAlpha (whole), 0);

        // The same picture on the panel (but for the antialiasing along the bare panel's cut).
        const int r = room * (int) scale;
        EXPECT_LE (uitest::largestDifference (cut, whole, r, r), 2);
    }
}

// The preset display: its three click zones and what it paints.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Lcd.h"
#include "ui/look/Palette.h"

#include <string>

namespace
{
struct LcdFixture : ::testing::Test
{
    kvui::Lcd lcd;
    std::string calls;

    void SetUp() override
    {
        lcd.setSize (200, 67);
        lcd.onPrev = [this] { calls += "<"; };
        lcd.onNext = [this] { calls += ">"; };
        lcd.onClick = [this] { calls += "m"; };
    }
};

// The brightest green found in a box of the painted display.
int greenestIn (const juce::Image& img, float scale, juce::Rectangle<float> box)
{
    int best = 0;
    for (float y = box.getY(); y < box.getBottom(); y += 0.5f)
        for (float x = box.getX(); x < box.getRight(); x += 0.5f)
            best = juce::jmax (best, (int) uitest::pixelAt (img, scale, x, y).getGreen());
    return best;
}
} // namespace

TEST_F (LcdFixture, ArrowZonesAtBothEnds)
{
    const struct
    {
        float x;
        const char* expected;
    } table[] = { { 0, "<" },   { 21, "<" },  { 21.4f, "<" }, { 22, "m" }, { 100, "m" },
                  { 178, "m" }, { 179, ">" }, { 199, ">" },   { -3, "<" }, { 230, ">" } };

    for (const auto& row : table)
    {
        calls.clear();
        uitest::Gesture (lcd).click ({ row.x, 30 });
        EXPECT_EQ (calls, row.expected) << "x = " << row.x;
    }

    // Right and left buttons alike; unset callbacks are skipped.
    calls.clear();
    uitest::Gesture (lcd, uitest::rightButton).click ({ 5, 30 });
    EXPECT_EQ (calls, "<");
    lcd.onPrev = lcd.onNext = lcd.onClick = nullptr;
    for (const float x : { 5.0f, 100.0f, 195.0f })
        uitest::Gesture (lcd).click ({ x, 30 });
}

TEST_F (LcdFixture, PaintsPhosphorTextArrowsAndScanLines)
{
    lcd.setSize (172, 67);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        lcd.text = {};
        lcd.subText = {};
        const auto empty = uitest::paintAt (lcd, scale);

        // The background is a dark green glass, a scan line every third row a shade darker.
        const auto mid = uitest::pixelAt (empty, scale, 86.0f, 40.5f);
        EXPECT_EQ (mid.getAlpha(), 255);
        EXPECT_GT (mid.getGreen(), mid.getRed());
        EXPECT_LT (mid.getGreen(), 0x40);
        const auto scan = uitest::pixelAt (empty, scale, 60.0f, 45.2f),
                   between = uitest::pixelAt (empty, scale, 60.0f, 46.5f);
        EXPECT_LT (scan.getGreen(), between.getGreen());

        // The arrows are lit even without a name; the text boxes are dark.
        EXPECT_GT (greenestIn (empty, scale, { 2, 25, 16, 16 }), 180);
        EXPECT_GT (greenestIn (empty, scale, { 154, 25, 16, 16 }), 180);
        EXPECT_LT (greenestIn (empty, scale, { 30, 8, 112, 30 }), 0x50);

        lcd.text = "GLASS HARMONICA";
        lcd.subText = "GEN 0007  SEED 4711";
        const auto shown = uitest::paintAt (lcd, scale);
        EXPECT_GT (greenestIn (shown, scale, { 30, 12, 112, 20 }), 230); // name in full phosphor
        const int second = greenestIn (shown, scale, { 30, 40, 112, 14 }); // second line dimmer
        EXPECT_GT (second, 120);
        EXPECT_LT (second, 230);
    }
}

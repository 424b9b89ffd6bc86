// The screen buttons: a click counts only when released inside, and the phosphor
// drawing of each state.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/CrtButton.h"
#include "ui/look/Palette.h"

namespace
{
// The largest red value in a box as it would show on black: bright text (white toward
// phosphor) reaches well above phosphor's own red, dim text stays below it.
int reddestIn (const juce::Image& img, float scale, juce::Rectangle<float> box)
{
    int best = 0;
    for (float y = box.getY(); y < box.getBottom(); y += 0.5f)
        for (float x = box.getX(); x < box.getRight(); x += 0.5f)
            best = juce::jmax (best, (int) uitest::pixelAt (img, scale, x, y).getPixelARGB().getRed());
    return best;
}

// Alpha of the first pixel column, where the one-unit outline lies over the fill (inset
// by half a unit): the fill shares half of that pixel at scale 1, none of it at scale 2.
int outlineAlpha (int outline, int fill, float scale)
{
    const float o = (float) outline / 255.0f, f = (float) fill / 255.0f;
    const float fillShare = scale > 1.5f ? 0.0f : 0.5f;
    return juce::roundToInt (255.0f * (o + (1.0f - o) * f * fillShare));
}

juce::Image drawn (int w, int h, float scale, bool lit, bool over, bool down)
{
    juce::Image img (juce::Image::ARGB, (int) ((float) w * scale), (int) ((float) h * scale), true);
    juce::Graphics g (img);
    g.addTransform (juce::AffineTransform::scale (scale));
    kvui::drawCrtButton (g, w, h, "FLAT", lit, over, down);
    return img;
}
} // namespace

TEST (CrtButton, RunsOnClickOnlyWhenReleasedInside)
{
    kvui::CrtButton button ("FLAT");
    button.setSize (46, 17);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    EXPECT_EQ (button.label, "FLAT");
    EXPECT_FALSE (button.lit);

    // Released at a point whose rounded position lies in 0 <= x < 46, 0 <= y < 17.
    const struct
    {
        float x, y;
        bool counts;
    } table[] = { { 10, 8, true },  { 45, 16, true }, { 45.4f, 8, true }, { -0.4f, 8, true }, { 45.6f, 8, false },
                  { 46, 8, false }, { -1, 8, false }, { 10, 17, false },  { 10, -1, false },  { 200, 90, false } };

    for (const auto& row : table)
    {
        clicks = 0;
        uitest::Gesture g (button);
        g.down ({ 10, 8 });
        g.drag ({ row.x, row.y });
        g.up();
        EXPECT_EQ (clicks, row.counts ? 1 : 0) << row.x << ", " << row.y;
    }

    // Nothing happens on the way down, and a button without a handler only repaints.
    clicks = 0;
    uitest::Gesture (button).down ({ 10, 8 });
    EXPECT_EQ (clicks, 0);
    button.onClick = nullptr;
    uitest::Gesture (button).click ({ 10, 8 });
}

TEST (CrtButton, StatesFillOutlineAndCaption)
{
    const struct
    {
        bool lit, over, down;
        int fill, outline;
        bool bright;
    } table[] = {
        { false, false, false, 0, 0x80, false }, { false, true, false, 0x2e, 0xe6, true },
        { false, true, true, 0x59, 0xe6, true }, { true, false, false, 0x47, 0x80, true },
        { true, false, true, 0x59, 0x80, true },
    };

    for (const float scale : { 1.0f, 2.0f })
        for (const auto& row : table)
        {
            SCOPED_TRACE (juce::String (scale) + (row.lit ? " lit" : "") + (row.over ? " over" : "")
                          + (row.down ? " down" : ""));
            const auto img = drawn (46, 17, scale, row.lit, row.over, row.down);

            EXPECT_NEAR (uitest::pixelAt (img, scale, 2.5f, 8.0f).getAlpha(), row.fill, 2);
            EXPECT_NEAR (uitest::pixelAt (img, scale, 0.25f, 8.0f).getAlpha(),
                         outlineAlpha (row.outline, row.fill, scale), 2);

            const int red = reddestIn (img, scale, { 8, 3, 30, 11 });
            if (row.bright)
                EXPECT_GT (red, 190);
            else
                EXPECT_LT (red, 150);
        }
}

TEST (CrtButton, PaintsTheIdleStateWithoutAPointer)
{
    kvui::CrtButton button ("DRAW");
    button.setSize (52, 17);
    for (const float scale : { 1.0f, 2.0f })
    {
        EXPECT_EQ (uitest::pixelAt (uitest::paintAt (button, scale), scale, 2.5f, 8.0f).getAlpha(), 0);
        button.lit = true;
        EXPECT_NEAR (uitest::pixelAt (uitest::paintAt (button, scale), scale, 2.5f, 8.0f).getAlpha(), 0x47, 2);
        button.lit = false;
    }

    // Zero-sized buttons paint nothing and do not fail.
    button.setSize (0, 0);
    uitest::paintAt (button, 2.0f);
}

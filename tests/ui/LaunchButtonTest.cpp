// The launch button: its hit zone around the button's face, what a click reports, and
// how the three photographs (and the stand-by drawing) follow the cover and the press.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/LaunchButton.h"
#include "ui/controls/Led.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

#include <limits>

namespace
{
// The editor's geometry: the hazard plate with the pressable opening inside it.
struct Launch : ::testing::Test
{
    kvui::LaunchButton button;
    int launches = 0;

    void SetUp() override
    {
        button.setSize (202, 160);
        button.buttonArea = { 34.0f, 35.0f, 137.0f, 98.0f };
        button.onLaunch = [this] { ++launches; };
    }
};

// One photograph alone, stretched the way the button stretches it.
juce::Image photoAlone (int index, int w, float scale)
{
    juce::Image img (juce::Image::ARGB, juce::roundToInt ((float) w * scale),
                     juce::roundToInt ((float) w * 0.8f * scale), true);
    juce::Graphics g (img);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (kvui::launchImage (index), { 0.0f, 0.0f, (float) w, 0.8f * (float) w },
                 juce::RectanglePlacement::stretchToFit);
    return img;
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
        + std::abs (a.getBlue() - b.getBlue()) + std::abs (a.getAlpha() - b.getAlpha());
}
} // namespace

TEST_F (Launch, HitZoneIsTheFaceGrownBySixOnEverySide)
{
    // Face (34, 35, 137, 98): the zone runs from (28, 29) up to, not including, (177, 139).
    const struct
    {
        int x, y;
        bool hit;
    } table[] = {
        { 100, 80, true }, // centre
        { 29, 80, true },   { 27, 80, false }, // 5 and 7 left of the face
        { 28, 80, true }, // the zone's first column
        { 176, 80, true },  { 177, 80, false }, // right edge: 5 outside hits, 6 is the end
        { 178, 80, false }, // 7 outside
        { 100, 30, true },  { 100, 28, false }, // above
        { 100, 138, true }, { 100, 139, false }, // below
        { 28, 29, true },   { 27, 28, false }, // corner
        { 5, 5, false },    { 200, 150, false }, // the hazard plate around it
    };

    for (const auto& row : table)
        EXPECT_EQ (button.hitTest (row.x, row.y), row.hit) << row.x << ", " << row.y;
}

TEST_F (Launch, ClicksOutsideTheZoneFallThroughToWhatLiesBelow)
{
    juce::Component parent;
    parent.setSize (300, 300);
    parent.setVisible (true);
    parent.addAndMakeVisible (button);
    button.setTopLeftPosition (10, 10);

    EXPECT_EQ (parent.getComponentAt (10 + 100, 10 + 80), &button);
    EXPECT_EQ (parent.getComponentAt (10 + 29, 10 + 80), &button);
    EXPECT_EQ (parent.getComponentAt (10 + 27, 10 + 80), &parent);
    EXPECT_EQ (parent.getComponentAt (10 + 5, 10 + 150), &parent);
}

TEST_F (Launch, EmptyOrInvertedAreasKeepOnlyTheMargin)
{
    // An unset area (all zero) still has its 6-pixel margin around the origin.
    button.buttonArea = {};
    EXPECT_TRUE (button.hitTest (0, 0));
    EXPECT_TRUE (button.hitTest (5, 5));
    EXPECT_FALSE (button.hitTest (6, 0));

    // A negative size larger than the margin leaves nothing to hit.
    button.buttonArea = { 50.0f, 50.0f, -20.0f, -20.0f };
    for (const auto& p : { juce::Point<int> (44, 44), juce::Point<int> (50, 50), juce::Point<int> (35, 35) })
        EXPECT_FALSE (button.hitTest (p.x, p.y));
}

TEST_F (Launch, AnyButtonLaunchesOnPress)
{
    uitest::Gesture (button).down ({ 100, 80 });
    EXPECT_EQ (launches, 1);
    uitest::Gesture (button, uitest::rightButton).down ({ 100, 80 });
    EXPECT_EQ (launches, 2);

    button.onLaunch = nullptr;
    uitest::Gesture (button).click ({ 100, 80 }); // nothing to call: nothing happens
    EXPECT_EQ (launches, 2);
}

TEST_F (Launch, PhotographsFollowCoverAndPress)
{
    ASSERT_TRUE (kvui::launchImage (0).isValid());

    // 1.3: a canvas scale that puts the button between device pixels.
    for (const float scale : { 1.0f, 2.0f, 1.3f })
    {
        SCOPED_TRACE (scale);
        const juce::Image alone[] = { photoAlone (0, 202, scale), photoAlone (1, 202, scale),
                                      photoAlone (2, 202, scale) };

        // Probe where each two pictures differ by far more than two ways of resampling one
        // picture could (on the face), away from edges that a sub-pixel shift would move.
        auto flat = [&] (const juce::Image& img, float x, float y)
        {
            const auto c = uitest::pixelAt (img, scale, x, y);
            for (const auto& d : { juce::Point<float> (1, 0), juce::Point<float> (-1, 0), juce::Point<float> (0, 1),
                                   juce::Point<float> (0, -1) })
                if (distance (c, uitest::pixelAt (img, scale, x + d.x, y + d.y)) > 20)
                    return false;
            return true;
        };
        std::vector<juce::Point<float>> probes;
        for (float y = 20.0f; y < 150.0f; y += 4.0f)
            for (float x = 40.0f; x < 170.0f; x += 4.0f)
                if (distance (uitest::pixelAt (alone[0], scale, x, y), uitest::pixelAt (alone[1], scale, x, y)) > 80
                    && distance (uitest::pixelAt (alone[1], scale, x, y), uitest::pixelAt (alone[2], scale, x, y)) > 80
                    && distance (uitest::pixelAt (alone[0], scale, x, y), uitest::pixelAt (alone[2], scale, x, y)) > 80
                    && uitest::pixelAt (alone[1], scale, x, y).getAlpha() == 255
                    && uitest::pixelAt (alone[2], scale, x, y).getAlpha() == 255 && flat (alone[0], x, y)
                    && flat (alone[1], x, y) && flat (alone[2], x, y))
                    probes.push_back ({ x, y });
        ASSERT_GE (probes.size(), 5u);

        auto expectShows = [&] (float cover, float press, int expected)
        {
            button.coverOpen = cover;
            button.press = press;
            const auto img = uitest::paintAt (button, scale);
            EXPECT_EQ (img.getHeight(), juce::roundToInt (160 * scale));
            for (const auto& p : probes)
                EXPECT_LE (distance (uitest::pixelAt (img, scale, p.x, p.y),
                                     uitest::pixelAt (alone[expected], scale, p.x, p.y)),
                           30)
                    << "cover " << cover << " press " << press << " at " << p.x << ", " << p.y;
        };

        expectShows (0.0f, 0.0f, 0);
        expectShows (0.0f, 1.0f, 0); // a closed cover hides the press whatever it is
        expectShows (1.0f, 0.0f, 1);
        expectShows (1.0f, 1.0f, 2);
        expectShows (2.5f, 3.0f, 2); // out-of-range values are clamped

        // Half open: every probe lies between the closed and the open picture.
        button.coverOpen = 0.5f;
        button.press = 0.0f;
        const auto half = uitest::paintAt (button, scale);
        for (const auto& p : probes)
        {
            const auto c = uitest::pixelAt (half, scale, p.x, p.y);
            EXPECT_GT (distance (c, uitest::pixelAt (alone[0], scale, p.x, p.y)), 30);
            EXPECT_GT (distance (c, uitest::pixelAt (alone[1], scale, p.x, p.y)), 30);
        }
    }
}

TEST_F (Launch, PicturesFollowASizeChange)
{
    button.coverOpen = 1.0f;
    const auto big = uitest::paintAt (button, 1.0f);
    button.setSize (101, 80);
    const auto small = uitest::paintAt (button, 1.0f);

    // The open face's red button sits at the middle of both sizes; the small picture ends
    // at its own edge.
    for (const auto& c : { uitest::pixelAt (big, 1.0f, 101.0f, 80.0f), uitest::pixelAt (small, 1.0f, 50.5f, 40.0f) })
    {
        EXPECT_GT (c.getRed(), 150);
        EXPECT_LT (c.getGreen(), 90);
    }
    EXPECT_EQ (small.getWidth(), 101);
    EXPECT_GT (uitest::pixelAt (small, 1.0f, 100.0f, 79.0f).getAlpha(), 0);
}

TEST_F (Launch, NonFiniteAnimationValuesDrawTheClosedCover)
{
    const auto closed = uitest::paintAt (button, 1.0f);
    button.coverOpen = std::numeric_limits<float>::quiet_NaN();
    button.press = std::numeric_limits<float>::infinity();
    const auto img = uitest::paintAt (button, 1.0f);
    for (const auto& p : { juce::Point<float> (100, 80), juce::Point<float> (60, 60), juce::Point<float> (140, 110) })
        EXPECT_EQ (uitest::pixelAt (img, 1.0f, p.x, p.y), uitest::pixelAt (closed, 1.0f, p.x, p.y));
}

TEST (LaunchStandBy, CoverHingeAndSinkingCap)
{
    // The drawing used without photographs, in a face (20, 20, 100, 80): centre (70, 60), r = 32.
    const juce::Rectangle<float> area (20.0f, 20.0f, 100.0f, 80.0f);

    for (const float scale : { 1.0f, 2.0f })
    {
        auto draw = [&] (float cover, float press)
        {
            juce::Image img (juce::Image::ARGB, (int) (140 * scale), (int) (120 * scale), true);
            juce::Graphics g (img);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (juce::Colours::black);
            kvui::drawLaunchStandBy (g, area, cover, press);
            return img;
        };

        const auto open = draw (1.0f, 0.0f), pressed = draw (1.0f, 1.0f), closed = draw (0.0f, 0.0f);

        // The hinge is drawn last, opaque, at the top of the face.
        EXPECT_EQ (uitest::pixelAt (open, scale, 70.0f, 21.0f), juce::Colour (0xff8a8b84u));
        EXPECT_EQ (uitest::pixelAt (closed, scale, 70.0f, 21.0f), juce::Colour (0xff8a8b84u));

        // Open, the cap shows red at its centre; pressed it sinks, so a point just inside its
        // resting top edge turns to bezel.
        const auto cap = uitest::pixelAt (open, scale, 70.0f, 66.0f);
        EXPECT_GT (cap.getRed(), 150);
        EXPECT_LT (cap.getGreen(), 110);
        const auto top = uitest::pixelAt (open, scale, 70.0f, 29.5f),
                   sunk = uitest::pixelAt (pressed, scale, 70.0f, 29.5f);
        EXPECT_GT (top.getRed(), 150);
        EXPECT_LT (sunk.getRed(), 120);

        // Closed, the tinted cover lies over the cap: the same point is another colour.
        EXPECT_GT (distance (uitest::pixelAt (closed, scale, 70.0f, 66.0f), cap), 20);
    }
}

TEST (LedComponent, PaintsItsLevelAndLetsClicksThrough)
{
    juce::Component parent;
    parent.setSize (100, 100);
    parent.setVisible (true);
    kvui::Led led (kvui::red);
    parent.addAndMakeVisible (led);
    led.setBounds (10, 10, 32, 32);

    EXPECT_EQ (parent.getComponentAt (26, 26), &parent);
    EXPECT_EQ (led.level, 0.0f);

    for (const float scale : { 1.0f, 2.0f })
    {
        // Lens at the centre: D (each channel x 0.3125) when dark, toward red when lit.
        const auto dark = uitest::pixelAt (uitest::paintAt (led, scale), scale, 17.5f, 17.5f);
        led.level = 1.0f;
        const auto lit = uitest::pixelAt (uitest::paintAt (led, scale), scale, 17.5f, 17.5f);
        led.level = 0.0f;

        EXPECT_NEAR (dark.getRed(), 0xff * 0.3125, 12);
        EXPECT_GT (lit.getRed(), 220);
        EXPECT_LT (lit.getGreen(), 140);

        // The halo reaches beyond the bezel only when lit (lens 13.4, bezel 17.4 wide).
        led.level = 1.0f;
        EXPECT_GT (uitest::pixelAt (uitest::paintAt (led, scale), scale, 16.0f, 4.0f).getAlpha(), 0);
        led.level = 0.0f;
        EXPECT_EQ (uitest::pixelAt (uitest::paintAt (led, scale), scale, 16.0f, 4.0f).getAlpha(), 0);
    }
}

// A lamp placed by its box gets a component large enough for its whole halo, so the glow
// fades out round instead of stopping at a straight edge, and the lamp itself stays
// exactly where and as it was.
TEST (LedComponent, LampBoxLeavesRoomForTheWholeHalo)
{
    for (const auto box : { juce::Rectangle<int> (803, 88, 32, 32), juce::Rectangle<int> (10, 10, 24, 24) })
    {
        kvui::Led bare (kvui::amber), roomy (kvui::amber);
        bare.setBounds (box);
        roomy.setLampBounds (box);
        bare.level = roomy.level = 1.0f;
        EXPECT_EQ (roomy.getLampBounds(), box);
        const int room = box.getX() - roomy.getX();
        ASSERT_GT (room, 0);
        EXPECT_EQ (roomy.getBounds(), box.expanded (room));

        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (box.getWidth()) + " @" + juce::String (scale));
            const auto cut = uitest::paintAt (bare, scale), whole = uitest::paintAt (roomy, scale);

            // The bare lamp's glow reaches its edge (the fault); the roomy one fades out
            // before its own edge, all round.
            EXPECT_GT (uitest::pixelAt (cut, scale, 0.5f, (float) box.getHeight() / 2.0f).getAlpha(), 8);
            EXPECT_EQ (uitest::edgeAlpha (whole), 0);

            // Inside the lamp's box both are the same picture (but for the antialiasing
            // along the bare lamp's cut).
            const int r = room * (int) scale;
            EXPECT_LE (uitest::largestDifference (cut, whole, r, r), 2);
        }
    }
}

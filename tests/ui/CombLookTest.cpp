// The look-and-feel and the shared drawing primitives, checked through what they
// report (colours, bounds, fonts) and through the pixels they paint.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/CombLook.h"
#include "ui/look/Resources.h"

#include "UiTestSupport.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace
{
// Transparent ARGB canvas, cleared on creation, so any pixel with alpha above zero was painted by
// the code under test.
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

// Alpha must match within 1, while each colour channel may drift by `tolerance`, because painted
// pixels are stored premultiplied and read back unpremultiplied.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Puts both colours into any failure message as hex, so a mismatch in one channel still shows
    // the whole pair.
    SCOPED_TRACE ("actual " + actual.toDisplayString (true).toStdString() + ", expected "
                  + expected.toDisplayString (true).toStdString());
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), 1);
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance);
}

using uitest::sameImage;
} // namespace

//==============================================================================
TEST (CombLookAndFeel, SetsThePhosphorMenuAndTooltipColours)
{
    kvui::CombLookAndFeel lnf;
    // Each row pairs a colour id with the palette colour the look-and-feel must report for it,
    // compared with exact equality.
    const struct
    {
        int id;
        juce::Colour colour;
    } table[] = {
        { juce::PopupMenu::backgroundColourId, kvui::screenBg },
        { juce::PopupMenu::textColourId, kvui::phosphor },
        { juce::PopupMenu::highlightedBackgroundColourId, kvui::phosDeep },
        { juce::PopupMenu::highlightedTextColourId, juce::Colours::white },
        { juce::TooltipWindow::textColourId, kvui::phosphor },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.id);
        EXPECT_EQ (lnf.findColour (row.id), row.colour);
    }

    // Everything else keeps the framework's dark scheme.
    juce::LookAndFeel_V4 plain;
    // Three ids from button, slider and window must equal what a fresh LookAndFeel_V4 reports,
    // showing the overrides stop at the menu and tooltip ids.
    for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::Slider::thumbColourId,
                    (int) juce::ResizableWindow::backgroundColourId })
        EXPECT_EQ (lnf.findColour (id), plain.findColour (id)) << id;
}

TEST (CombLookAndFeel, PicksTheEmbeddedFaceByTheWholeWordBold)
{
    kvui::CombLookAndFeel lnf;
    // "Bold" counts only as a whole word, in any case and position: "bold italic" and "Italic
    // Bold" pick the bold face, while "ExtraBold", "SemiBold" and "Bolder" contain the letters but
    // fall to the medium face. The family plays no part, as "Courier New" and "<Monospaced>" show.
    const struct
    {
        const char* family;
        const char* style;
        bool bold;
    } table[] = {
        { "<Sans-Serif>", "Bold", true },       { "<Sans-Serif>", "bold italic", true },
        { "Courier New", "Italic Bold", true }, { "<Sans-Serif>", "Regular", false },
        { "<Sans-Serif>", "Medium", false },    { "<Sans-Serif>", "ExtraBold", false },
        { "<Monospaced>", "SemiBold", false },  { "<Sans-Serif>", "Bolder", false },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (std::string (row.family) + " / " + row.style);
        const auto t = lnf.getTypefaceForFont (juce::Font (row.family, row.style, 14.0f));
        // Compares pointers, so the returned typeface must be the very shared object from
        // typefaceBold() or typefaceMedium(), not an equal copy.
        EXPECT_EQ (t.get(), (row.bold ? kvui::typefaceBold() : kvui::typefaceMedium()).get());
    }
}

TEST (CombLookAndFeel, HolderIsTheDefaultWhileItLivesAndFontsFollowIt)
{
    // If an earlier test left a CombLookAndFeel as the default, the before-and-after checks below
    // could not tell the holder's effect apart.
    ASSERT_EQ (dynamic_cast<kvui::CombLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "another test left the holder installed";

    // Resolve a plain bold font first, so the framework's name cache holds a system face.
    const auto before = juce::Font (14.0f, juce::Font::bold).getTypefacePtr();
    // Baseline: outside the holder's lifetime a bold font must not resolve to the embedded face.
    EXPECT_NE (before.get(), kvui::typefaceBold().get());

    {
        // Both pointers must reach one holder, whose lookAndFeel is the default while either
        // pointer lives.
        juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> first;
        juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> second;
        EXPECT_EQ (&first->lookAndFeel, &second->lookAndFeel);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first->lookAndFeel);

        // Inside the scope, bold resolves to the embedded bold face and plain to the medium one,
        // even though a system bold face was resolved just before.
        EXPECT_EQ (juce::Font (14.0f, juce::Font::bold).getTypefacePtr().get(), kvui::typefaceBold().get());
        EXPECT_EQ (juce::Font (14.0f, juce::Font::plain).getTypefacePtr().get(), kvui::typefaceMedium().get());
    }

    // Both pointers have gone out of scope, so the default must no longer be a CombLookAndFeel,
    // and bold fonts must stop resolving to the embedded face.
    EXPECT_EQ (dynamic_cast<kvui::CombLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_NE (juce::Font (14.0f, juce::Font::bold).getTypefacePtr().get(), kvui::typefaceBold().get())
        << "faces resolved while the holder lived must not outlive it";
}

//==============================================================================
class TooltipBounds : public ::testing::Test
{
protected:
    kvui::CombLookAndFeel lnf;
    const juce::String shortTip { "DAMPING" };
    const juce::String longTip { "Damping inside the feedback loop: higher values darken the ringing "
                                 "and shorten the tail of every comb in the stage." };

    // Width of the text in the 13-pixel non-bold font, truncated to int to match the box-width
    // arithmetic of the tests.
    int textWidth (const juce::String& s) const { return (int) kvui::font (13.0f, false).getStringWidthFloat (s); }
};

TEST_F (TooltipBounds, OpensAwayFromThePointerTowardsTheMiddle)
{
    const juce::Rectangle<int> parent (500, 100, 800, 600); // centre (900, 400)
    // Box width is the text width plus 24.
    const int w = textWidth (shortTip) + 24;
    const auto topLeft = lnf.getTooltipBounds (shortTip, { 600, 150 }, parent);
    const int h = topLeft.getHeight();

    EXPECT_EQ (topLeft.getWidth(), w);
    // One line: the height lies between 14 plus 13 and 14 plus 20.
    EXPECT_GE (h, 14 + 13);
    EXPECT_LE (h, 14 + 20) << "one line of 13-pixel text";

    // The pointer's side of the parent's centre, (900, 400), picks the direction. Left of it the
    // box starts 24 to the right (600 gives 624); right of it the box ends 12 short of the pointer
    // (x = 1200 - (w + 12)). Above the centre the box starts 6 below; below the centre it ends 6
    // above (y = 650 - (h + 6)). Exactly on the centre it opens below and to the right.
    const struct
    {
        juce::Point<int> pointer;
        juce::Point<int> expected;
    } table[] = {
        { { 600, 150 }, { 624, 156 } },           { { 1200, 150 }, { 1200 - (w + 12), 156 } },
        { { 600, 650 }, { 624, 650 - (h + 6) } }, { { 1200, 650 }, { 1200 - (w + 12), 650 - (h + 6) } },
        { { 900, 400 }, { 924, 406 } }, // on the centre: below and right
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.pointer.toString().toStdString());
        const auto b = lnf.getTooltipBounds (shortTip, row.pointer, parent);
        EXPECT_EQ (b.getPosition(), row.expected);
        EXPECT_EQ (b.getWidth(), w);
        EXPECT_EQ (b.getHeight(), h);
    }
}

TEST_F (TooltipBounds, LongTipsWrapInABoxThreeHundredAndSixtyWide)
{
    // Precondition: on one line the long tip is wider than 500, so the 360-wide cap forces it to
    // wrap.
    ASSERT_GT (textWidth (longTip), 500);
    const juce::Rectangle<int> parent (0, 0, 1240, 723);
    const auto shortBox = lnf.getTooltipBounds (shortTip, { 100, 100 }, parent);
    const auto longBox = lnf.getTooltipBounds (longTip, { 100, 100 }, parent);

    EXPECT_EQ (longBox.getWidth(), 360);
    // Taking the 14 of padding off both heights compares only text: the wrapped text must be at
    // least two single lines tall, less one pixel for rounding.
    EXPECT_GE (longBox.getHeight() - 14, 2 * (shortBox.getHeight() - 14) - 1) << "the text must wrap";
}

TEST_F (TooltipBounds, StaysInsideTheParent)
{
    // Pointers near the top-right and bottom-left corners, and a 200 x 60 parent smaller than the
    // long tip's box, which must shrink rather than spill.
    const struct
    {
        juce::Rectangle<int> parent;
        juce::Point<int> pointer;
    } table[] = {
        { { 0, 0, 1240, 723 }, { 1235, 5 } },
        { { 0, 0, 1240, 723 }, { 5, 718 } },
        { { 0, 0, 200, 60 }, { 10, 10 } }, // smaller than the box: shrunk to fit
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.pointer.toString().toStdString());
        const auto b = lnf.getTooltipBounds (longTip, row.pointer, row.parent);
        // Rectangle containment requires the whole box inside the parent, not only its origin.
        EXPECT_TRUE (row.parent.contains (b)) << b.toString();
        EXPECT_FALSE (b.isEmpty());
    }
}

//==============================================================================
// A text button 80 x 30 painted by the look-and-feel with a two-pixel border around
// it, so the glow ring (two pixels outside the cap) lands inside the image.
class KeyButton : public ::testing::Test
{
protected:
    kvui::CombLookAndFeel lnf;
    juce::TextButton button { "GENERATE" };

    void SetUp() override
    {
        // ASSERT inside SetUp stops the test before any painting if the key images failed to load,
        // since every pixel check depends on them.
        ASSERT_TRUE (kvui::keyImage (false, false).isValid());
        ASSERT_TRUE (kvui::keyImage (true, false).isValid());
        button.setSize (80, 30);
    }

    juce::Image paintBackground (bool down = false)
    {
        // 84 x 34 is the 80 x 30 button plus two pixels on each side; the origin shift puts the
        // button at (2, 2).
        auto img = blank (84, 34);
        juce::Graphics g (img);
        g.setOrigin ({ 2, 2 });
        // Only the pressed flag varies between calls; lighting comes from the button's own toggle
        // state and properties.
        lnf.drawButtonBackground (g, button, juce::Colours::black, false, down);
        return img;
    }

    // Left edge of the glow, at mid height: outside the cap and its shadow.
    static juce::Colour glowPixel (const juce::Image& img) { return img.getPixelAt (1, 17); }
};

TEST_F (KeyButton, LightsByToggleStateAndTheLitAndRedProperties)
{
    const auto none = juce::Colours::transparentBlack;
    // Both glows carry alpha 0x38: the amber one is the palette amber at that alpha, the red one a
    // fixed ARGB value.
    const auto amberGlow = kvui::amber.withAlpha ((juce::uint8) 0x38);
    const auto redGlow = juce::Colour (0x38e8402eu);

    // The rows trace one rule: a key lights when it is on and either toggles on click or has "lit"
    // set, and "red" only changes the colour of a lit key.
    const struct
    {
        bool clickingToggles, litProperty, redProperty, toggleOn;
        juce::Colour glow;
    } table[] = {
        { false, false, false, true, none }, // on, but neither toggling nor "lit"
        { false, true, false, true, amberGlow }, // "lit" and on
        { false, true, false, false, none }, // "lit" but off
        { false, true, true, true, redGlow }, // "lit", "red" and on
        { true, false, false, true, amberGlow }, // a toggling key that is on
        { true, false, true, true, redGlow },    { true, false, true, false, none }, // "red" alone lights nothing
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (testing::Message() << row.clickingToggles << row.litProperty << row.redProperty << row.toggleOn);
        // The fixture's button carries over between rows, so all four settings are written before
        // each paint.
        button.setClickingTogglesState (row.clickingToggles);
        button.getProperties().set ("lit", row.litProperty);
        button.getProperties().set ("red", row.redProperty);
        button.setToggleState (row.toggleOn, juce::dontSendNotification);

        // Low alpha leaves little colour precision after premultiplying.
        expectColourNear (glowPixel (paintBackground()), row.glow, 6);
    }
}

TEST_F (KeyButton, IsDimmedWhenItOrAParentIsDisabled)
{
    const auto enabled = paintBackground();

    // The parent is disabled while the button stays enabled, then the button is detached so the
    // later paints see it alone.
    juce::Component parent;
    parent.addAndMakeVisible (button);
    parent.setEnabled (false);
    const auto insideDisabledParent = paintBackground();
    parent.removeChildComponent (&button);

    button.setEnabled (false);
    const auto disabled = paintBackground();
    button.setEnabled (true);

    // A disabled button must differ from an enabled one, and a disabled parent must give exactly
    // the same picture as disabling the button itself.
    EXPECT_FALSE (sameImage (enabled, disabled));
    EXPECT_TRUE (sameImage (insideDisabledParent, disabled));

    // The middle of the cap sits over the shadow: 0.55 of the cap on top of black at 0.45.
    const auto& cap = kvui::keyImage (false, false);
    // Runs only when the cap is fully opaque at its centre; a translucent cap would change the
    // composite alpha.
    if (cap.getPixelAt (cap.getWidth() / 2, cap.getHeight() / 2).getAlpha() == 255)
    {
        // 0.55 + 0.45 × 0.45 = 0.7525, so the expected alpha is 255 × 0.7525 ≈ 192, within 3.
        EXPECT_NEAR (disabled.getPixelAt (42, 17).getAlpha(), 255 * (0.55 + 0.45 * 0.45), 3);
    }
}

TEST_F (KeyButton, PressedKeyIsDarkenedInTheMiddleOnly)
{
    const auto up = paintBackground (false);
    const auto down = paintBackground (true);

    // (42, 18) is near the cap's centre; (4, 17) is two pixels inside the button's left edge, on
    // the rim.
    const auto middleUp = up.getPixelAt (42, 18), middleDown = down.getPixelAt (42, 18);
    EXPECT_LT (middleDown.getPerceivedBrightness(), middleUp.getPerceivedBrightness());
    EXPECT_EQ (up.getPixelAt (4, 17), down.getPixelAt (4, 17)) << "the rim is outside the pressed shade";
}

TEST (KeyTextFont, ClampsToTheKeyAndShrinksLongLabels)
{
    const juce::String label ("SAVE");
    const auto wide = [&] (float h) { return juce::Rectangle<float> (0, 0, 500, h); };

    // Expected heights follow 0.68 × area height clamped to [11, 12.5]: 24 gives 16.32, capped to
    // 12.5; 17 gives 11.56, kept; 10 gives 6.8 and 0 gives 0, both raised to 11.
    const struct
    {
        float areaHeight, expected;
    } heights[] = { { 24.0f, 12.5f }, { 10.0f, 11.0f }, { 17.0f, 0.68f * 17.0f }, { 0.0f, 11.0f } };

    for (const auto& row : heights)
    {
        SCOPED_TRACE (row.areaHeight);
        const auto f = kvui::keyTextFont (label, wide (row.areaHeight));
        EXPECT_FLOAT_EQ (f.getHeight(), row.expected);
        // Every label uses the embedded bold face, whatever height it gets.
        EXPECT_EQ (f.getTypefacePtr(), kvui::typefaceBold());
    }

    // Too wide: shrinks in proportion to the room, but not below 9.5.
    const juce::String longLabel ("SHOW PRESET FOLDER");
    // Reference width at the full 12.5 height; with 90% of it available the height scales to 12.5
    // × 0.9 = 11.25.
    const float fullWidth = kvui::font (12.5f, true).getStringWidthFloat (longLabel);
    const auto shrunk = kvui::keyTextFont (longLabel, { 0, 0, 0.9f * fullWidth, 24 });
    EXPECT_NEAR (shrunk.getHeight(), 12.5f * 0.9f, 0.01f);
    // Twenty pixels of room would need a far smaller font, and zero room would need zero, so both
    // stop at the 9.5 floor.
    EXPECT_FLOAT_EQ (kvui::keyTextFont (longLabel, { 0, 0, 20, 24 }).getHeight(), 9.5f);
    EXPECT_FLOAT_EQ (kvui::keyTextFont (longLabel, { 0, 0, 0, 24 }).getHeight(), 9.5f);
    EXPECT_FLOAT_EQ (kvui::keyTextFont ({}, { 0, 0, 0, 24 }).getHeight(), 12.5f) << "no text, nothing to shrink";
}

//==============================================================================
class PopupItem : public ::testing::Test
{
protected:
    kvui::CombLookAndFeel lnf;

    juce::Image paintItem (bool separator, bool active, bool highlighted)
    {
        auto img = blank (200, 24);
        juce::Graphics g (img);
        // Draws the label "Factory" with no shortcut text, icon or text colour, neither ticked nor
        // with a submenu.
        lnf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, separator, active, highlighted, false, false, "Factory", {},
                               nullptr, nullptr);
        return img;
    }
};

TEST_F (PopupItem, HighlightFillsOnlyActiveItems)
{
    // Only an item both active and highlighted is filled with phosDeep; exact equality at (5, 4)
    // means the fill is opaque there.
    const struct
    {
        bool active, highlighted;
        juce::Colour fill;
    } table[] = {
        { true, true, kvui::phosDeep },
        { false, true, juce::Colours::transparentBlack },
        { true, false, juce::Colours::transparentBlack },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (testing::Message() << row.active << row.highlighted);
        // Inside the highlight box, left of the text zone.
        EXPECT_EQ (paintItem (false, row.active, row.highlighted).getPixelAt (5, 4), row.fill);
    }
}

TEST_F (PopupItem, SeparatorIsOneFaintLineAcrossTheMiddle)
{
    // Active and highlighted are both set, yet the clear rows either side of the line show the
    // separator paints no highlight box there.
    const auto img = paintItem (true, true, true);
    // Row 12 is the middle of the 24-high item; the line is phosphor at a quarter alpha and one
    // pixel thick.
    expectColourNear (img.getPixelAt (100, 12), kvui::phosphor.withAlpha (0.25f), 6);
    EXPECT_EQ (img.getPixelAt (100, 11).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (100, 13).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (4, 12).getAlpha(), 0) << "inset by 8 on the left";
}

//==============================================================================
class Led : public ::testing::Test
{
protected:
    static constexpr float d = 20.0f;
    const juce::Point<float> c { 40.0f, 40.0f };

    juce::Image paint (float level, juce::Colour k = kvui::amber)
    {
        auto img = blank (80, 80);
        juce::Graphics g (img);
        kvui::drawLed (g, c, d, k, level);
        return img;
    }

    // In the lens, clear of the glint.
    juce::Colour lensPixel (const juce::Image& img) const { return img.getPixelAt (45, 44); }
    // Outside the bezel and shadow, inside the halo.
    juce::Colour haloPixel (const juce::Image& img) const { return img.getPixelAt (40 - 24, 40); }
};

TEST_F (Led, DarkLampIsPlainDarkLensWithoutHalo)
{
    const auto img = paint (0.0f);
    // Each of the three channel values is scaled by 0.3125 and truncated to a byte; for example,
    // 0xff gives 79.
    const juce::Colour dark ((juce::uint8) (0xff * 0.3125), (juce::uint8) (0xb6 * 0.3125),
                             (juce::uint8) (0x3b * 0.3125));
    expectColourNear (lensPixel (img), dark, 1);
    EXPECT_EQ (haloPixel (img).getAlpha(), 0);
}

TEST_F (Led, LitLampGlowsBetweenTheColourAndItsBrighterShade)
{
    const auto img = paint (1.0f);
    const auto lens = lensPixel (img);
    // A fully lit lens lies, channel by channel, between the lamp colour and its colour brightened
    // by 0.5.
    const auto k = kvui::amber, bright = kvui::amber.brighter (0.5f);

    EXPECT_EQ (lens.getAlpha(), 255);
    for (auto [actual, low, high] : { std::tuple<int, int, int> { lens.getRed(), k.getRed(), bright.getRed() },
                                      { lens.getGreen(), k.getGreen(), bright.getGreen() },
                                      { lens.getBlue(), k.getBlue(), bright.getBlue() } })
    {
        // One unit of slack on each side allows for rounding.
        EXPECT_GE (actual, low - 1);
        EXPECT_LE (actual, high + 1);
    }

    const auto halo = haloPixel (img);
    EXPECT_GT (halo.getAlpha(), 0);
    // 0.35 × 255 = 89.25, truncated to 89, so the halo may reach alpha 89 but no more.
    EXPECT_LT (halo.getAlpha(), (int) (0.35f * 255) + 1);
}

TEST_F (Led, LevelIsClampedAndNotANumberIsDark)
{
    // Levels above 1 draw as 1, below 0 as 0, and NaN as 0, giving identical pixels.
    EXPECT_TRUE (sameImage (paint (5.0f), paint (1.0f)));
    EXPECT_TRUE (sameImage (paint (-3.0f), paint (0.0f)));
    EXPECT_TRUE (sameImage (paint (std::numeric_limits<float>::quiet_NaN()), paint (0.0f)));
    EXPECT_FALSE (sameImage (paint (0.02f), paint (0.0f))) << "the lens already warms at 0.02";
    // At 0.02 the lens already warms, but the halo starts only above that level.
    EXPECT_EQ (haloPixel (paint (0.02f)).getAlpha(), 0) << "no halo at or below 0.02";
}

//==============================================================================
TEST (ValueTag, FitsItsAreaAndShrinksTheFontForLongTexts)
{
    const auto longText = juce::String ("-12.50 dB");

    // Narrow knob: the tag keeps a margin of three pixels a side and uses the small font.
    const auto narrow = kvui::valueTagLayout ({ 0, 0, 40, 20 }, longText);
    // A 40-wide area less three pixels each side gives 34; the box is centred on the area's
    // centre, (20, 10).
    EXPECT_FLOAT_EQ (narrow.box.getWidth(), 34.0f);
    EXPECT_FLOAT_EQ (narrow.box.getHeight(), 14.0f);
    EXPECT_EQ (narrow.box.getCentre(), juce::Point<float> (20.0f, 10.0f));
    // Without room for the large font the small one, 10.5, is used.
    EXPECT_FLOAT_EQ (narrow.font.getHeight(), 10.5f);

    // Room enough: the large font and a tag 14 wider than the text.
    const auto roomy = kvui::valueTagLayout ({ 10, 30, 120, 20 }, "0.50");
    // Centre of (10, 30, 120, 20) is (70, 40); with enough width the large 12.5 bold font is used.
    EXPECT_FLOAT_EQ (roomy.font.getHeight(), 12.5f);
    EXPECT_NEAR (roomy.box.getWidth(), kvui::font (12.5f, true).getStringWidthFloat ("0.50") + 14.0f, 1e-3);
    EXPECT_EQ (roomy.box.getCentre(), juce::Point<float> (70.0f, 40.0f));
    EXPECT_EQ (roomy.font.getTypefacePtr(), kvui::typefaceBold());

    // Degenerate areas give an empty or minimum-height tag, never a negative one.
    const auto tiny = kvui::valueTagLayout ({ 0, 0, 4, 5 }, longText);
    // A 4-wide area less 6 would give -2, clamped to 0; the height is 8 even though the area is
    // only 5 tall.
    EXPECT_FLOAT_EQ (tiny.box.getWidth(), 0.0f);
    EXPECT_FLOAT_EQ (tiny.box.getHeight(), 8.0f);
}

TEST (ValueTag, PaintsAGlassBodyInsideTheArea)
{
    auto img = blank (60, 20);
    {
        // The inner scope ends the Graphics context before the image is read.
        juce::Graphics g (img);
        kvui::drawValueTag (g, { 0, 0, 60, 20 }, "1.0", kvui::phosphor);
    }

    // Nothing outside the tag's glow; the glass body where the text is not.
    EXPECT_EQ (img.getPixelAt (30, 0).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (30, 19).getAlpha(), 0);
    // The layout is recomputed to find the body's left edge; three pixels in at mid height lands
    // on glass, not on the centred text.
    const auto body = kvui::valueTagLayout ({ 0, 0, 60, 20 }, "1.0").box;
    const auto bodyPixel = img.getPixelAt ((int) body.getX() + 3, 10);
    // The glass must be mostly opaque and dark.
    EXPECT_GT (bodyPixel.getAlpha(), 200);
    EXPECT_LT (bodyPixel.getPerceivedBrightness(), 0.2f);
}

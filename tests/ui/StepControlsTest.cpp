// The wildness key switch and the selector knob, bound to a real processor's wildness
// and clip parameters: drags (dead zone, one gesture however far), clicks, the wheel,
// the parameter's own changes, and a few painted pixels.

#include "tests/processor/ProcessorFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WidgetTestSupport.h"

#include "ui/controls/KeySwitch.h"
#include "ui/look/Palette.h"
#include "ui/controls/SelectorKnob.h"

#include <cmath>

namespace
{
using uitest::plainValue;
using uitest::setPlain;

class StepControlsTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        key.setSize (132, 132);
        selector.setSize (108, 113);
        p.undoClock = [this] { return now; };
    }

    // A press, a drag through the offsets and a release, far from the previous edit in time.
    static void dragBy (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> offsets)
    {
        uitest::Gesture g (c);
        g.down (from);
        for (auto o : offsets)
            g.drag (from + o);
        g.up();
    }

    juce::RangedAudioParameter& wildness = *p.apvts.getParameter ("wildness");
    juce::RangedAudioParameter& clip = *p.apvts.getParameter ("clip");
    double now = 0.0;
    kvui::KeySwitch key { wildness };
    kvui::SelectorKnob selector { clip, { "OFF", "SOFT", "MID", "HARD" }, kvui::amber };
};
} // namespace

//==============================================================================
TEST_F (StepControlsTest, TheKeyFollowsItsParameter)
{
    EXPECT_EQ (key.position(), 1);
    EXPECT_FLOAT_EQ (key.getLeverAngle(), 0.0f);
    EXPECT_TRUE (key.getTooltip().startsWith ("Launch key = WILDNESS. SAFE: small tweaks"));

    const struct
    {
        float plain;
        int position;
        float angle;
    } table[] = { { 0.0f, 0, -0.85f }, { 2.0f, 2, 0.85f }, { 1.0f, 1, 0.0f } };
    for (const auto& row : table)
    {
        setPlain (wildness, row.plain); // host automation, undo or a preset
        EXPECT_EQ (key.position(), row.position);
        EXPECT_NEAR (key.getLeverAngle(), row.angle, 1.0e-6f);
    }

    setPlain (clip, 2.0f);
    EXPECT_EQ (selector.getIndex(), 2);
}

TEST_F (StepControlsTest, KeyDragsStepPerTwentyFourPixelsInOneGesture)
{
    const struct
    {
        int start;
        std::initializer_list<juce::Point<float>> path;
        int expected;
    } table[] = {
        { 1, { { 30, -20 } }, 2 }, // (30 + 20) / 24 = 2 steps, clamped
        { 1, { { -23, 0 } }, 1 }, // not a whole step
        { 1, { { -24, 0 } }, 0 },
        { 1, { { 0, 48 } }, 0 }, // down lowers
        { 0, { { 5, -5 }, { 20, -20 }, { 30, -40 } }, 2 }, // passes ARMED on the way
        { 2, { { -30, 30 }, { 0, 0 } }, 2 }, // out and back
        { 2, { { -24, -1 } }, 2 }, // -24 + 1 truncates to 0
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.start) + " to " + juce::String (row.expected));
        now += 10.0;
        setPlain (wildness, (float) row.start);
        uitest::GestureCounter gestures (wildness);
        const auto steps = p.undoStack.size();

        dragBy (key, { 66.0f, 70.0f }, row.path);

        EXPECT_EQ (key.position(), row.expected);
        EXPECT_FLOAT_EQ (plainValue (wildness), (float) row.expected);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (p.undoStack.size(), steps + (row.expected != row.start ? 1u : 0u));
    }
}

TEST_F (StepControlsTest, KeyClicksStepTowardsTheClickedSide)
{
    const struct
    {
        int start;
        float x, dx; // press at x, released dx further (within the dead zone)
        int expected, gestures;
    } table[] = {
        { 0, 20, 0, 0, 0 }, // SAFE, left: stays, no gesture
        { 0, 100, 0, 1, 1 }, { 1, 66, 0, 2, 1 }, // the middle column is the right half
        { 1, 65, 0, 0, 1 },  { 2, 120, 0, 2, 0 },
        { 1, 64, 3, 2, 1 }, // a 3-pixel wobble is still a click, decided where it ends
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.start) + " at " + juce::String (row.x));
        setPlain (wildness, (float) row.start);
        uitest::GestureCounter gestures (wildness);

        dragBy (key, { row.x, 70.0f }, { { row.dx, 0.0f } });

        EXPECT_EQ (key.position(), row.expected);
        EXPECT_EQ (gestures.begins, row.gestures);
        EXPECT_EQ (gestures.ends, row.gestures);
    }
}

TEST_F (StepControlsTest, TheWheelStepsOneNotchAtATime)
{
    const struct
    {
        int start;
        float dx, dy;
        int key, selector; // three positions and four
    } table[] = {
        { 1, 0.0f, 0.1f, 2, 2 },  { 2, 0.0f, 0.5f, 2, 3 },
        { 1, 0.0f, -0.1f, 0, 0 }, { 1, 0.3f, 0.0f, 0, 0 }, // sideways only: down
        { 0, 0.0f, -1.0f, 0, 0 },
    };

    for (const auto& row : table)
    {
        setPlain (wildness, (float) row.start);
        setPlain (clip, (float) row.start);
        uitest::wheel (key, { 66, 66 }, row.dx, row.dy);
        uitest::wheel (selector, { 54, 75 }, row.dx, row.dy);
        EXPECT_EQ (key.position(), row.key);
        EXPECT_EQ (selector.getIndex(), row.selector);
    }

    setPlain (clip, 3.0f);
    uitest::wheel (selector, { 54, 75 }, 0.0f, 1.0f);
    EXPECT_EQ (selector.getIndex(), 3);
}

TEST_F (StepControlsTest, AKeyGoneMidDragStillEndsItsGesture)
{
    uitest::GestureCounter gestures (wildness);
    {
        kvui::KeySwitch other (wildness);
        other.setSize (132, 132);
        uitest::Gesture g (other);
        g.down ({ 60, 60 });
        g.drag ({ 90, 60 });
        g.down ({ 60, 60 }); // a second press without a release closes the first drag
        g.drag ({ 90, 60 });
    }
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
}

//==============================================================================
TEST (SelectorKnobGeometry, LabelsSpreadOverPlusMinusZeroPointNineFive)
{
    const struct
    {
        int i, n;
        float angle;
    } table[] = {
        { 0, 4, -0.95f }, { 1, 4, -0.316667f }, { 2, 4, 0.316667f }, { 3, 4, 0.95f }, { 0, 3, -0.95f },
        { 1, 3, 0.0f },   { 2, 3, 0.95f },      { 0, 2, -0.95f },    { 1, 2, 0.95f }, { 0, 1, -0.95f },
    };
    for (const auto& row : table)
        EXPECT_NEAR (kvui::SelectorKnob::labelAngle (row.i, row.n), row.angle, 1.0e-5f) << row.i << " of " << row.n;
}

TEST_F (StepControlsTest, SelectorClicksPickTheNextOrThePointedLabel)
{
    // Pivot at (54, 75).
    const struct
    {
        int start, x, y, expected;
    } table[] = {
        { 3, 54, 75, 0 }, // on the cap: next, wrapping
        { 1, 87, 75, 2 }, // exactly 33 away: still the cap
        { 3, 88, 75, 3 }, // level on the far right: the nearest angle to a quarter turn is HARD
        { 0, 0, 75, 0 }, // level on the far left: OFF
        { 0, 30, 20, 1 }, // up and a little left: SOFT
        { 0, 80, 20, 2 }, // up and a little right: MID
        { 2, 54, 112, 3 }, // straight below: +pi is nearer to +0.95 than to -0.95
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.x) + ", " + juce::String (row.y));
        setPlain (clip, (float) row.start);
        uitest::GestureCounter gestures (clip);
        uitest::Gesture (selector).click ({ (float) row.x, (float) row.y });
        EXPECT_EQ (selector.getIndex(), row.expected);
        EXPECT_FLOAT_EQ (plainValue (clip), (float) row.expected);
        EXPECT_EQ (gestures.begins, row.expected != row.start ? 1 : 0);
        EXPECT_EQ (gestures.ends, gestures.begins);
    }
}

TEST_F (StepControlsTest, SelectorDragsLikeTheKey)
{
    setPlain (clip, 0.0f);
    uitest::GestureCounter gestures (clip);
    dragBy (selector, { 54, 75 }, { { 3, 0 } }); // inside the dead zone: a click on the cap
    EXPECT_EQ (selector.getIndex(), 1);

    dragBy (selector, { 54, 75 }, { { 10, -10 }, { 30, -30 }, { 60, -60 } });
    EXPECT_EQ (selector.getIndex(), 3);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
}

TEST_F (StepControlsTest, SelectorsWithOneOrNoLabelStayPut)
{
    setPlain (clip, 2.0f);
    kvui::SelectorKnob none (clip, {}, kvui::amber);
    none.setSize (108, 113);
    uitest::GestureCounter gestures (clip);

    uitest::Gesture (none).click ({ 54, 75 });
    uitest::Gesture (none).click ({ 100, 75 });
    dragBy (none, { 54, 75 }, { { 60, -60 } });
    uitest::wheel (none, { 54, 75 }, 0.0f, 1.0f);
    EXPECT_EQ (gestures.begins, 0);
    EXPECT_FLOAT_EQ (plainValue (clip), 2.0f);
    EXPECT_GE (uitest::paintAt (none, 1.0f).getWidth(), 1);

    kvui::SelectorKnob one (clip, { "ONLY" }, kvui::amber);
    one.setSize (108, 113);
    uitest::Gesture (one).click ({ 100, 20 });
    EXPECT_FLOAT_EQ (plainValue (clip), 0.0f);
    setPlain (clip, 0.0f);
    uitest::Gesture (one).click ({ 54, 75 });
    EXPECT_FLOAT_EQ (plainValue (clip), 0.0f);
}

//==============================================================================
TEST_F (StepControlsTest, OnlyTheKeysCentreTurnsAndTheChosenWordLights)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const juce::Point<float> c (66.0f, 76.0f);

        setPlain (wildness, 0.0f);
        const auto safe = uitest::paintAt (key, scale);
        setPlain (wildness, 2.0f);
        const auto nuke = uitest::paintAt (key, scale);

        auto pixel = [&] (const juce::Image& img, juce::Point<float> offset)
        { return uitest::pixelAt (img, scale, c.x + offset.x, c.y + offset.y); };

        // The rim (outside the 45.6 circle) is the same picture in both positions...
        for (const auto o : { juce::Point<float> (30, 0), juce::Point<float> (0, -30), juce::Point<float> (-25, 20) })
        {
            EXPECT_EQ (pixel (safe, o), pixel (nuke, o));
            EXPECT_EQ (pixel (safe, o).getAlpha(), 255);
        }

        // ...while the centre has turned.
        int differing = 0;
        for (int y = -18; y <= 18; y += 3)
            for (int x = -18; x <= 18; x += 3)
                differing += pixel (safe, { (float) x, (float) y }) != pixel (nuke, { (float) x, (float) y }) ? 1 : 0;
        EXPECT_GT (differing, 10);

        // NUKE is drawn in red at full strength when chosen, SAFE dimmed then (the words
        // are read beside the key and its shadow).
        auto word = [&] (const juce::Image& img, float dx)
        {
            const auto box = juce::Rectangle<float> (60.0f, 14.0f).withCentre (c + juce::Point<float> (dx, -30.3592f));
            return uitest::mostOpaque (img, scale, box, c, 39.0f);
        };
        EXPECT_EQ (word (nuke, 45.0768f).getAlpha(), 255);
        EXPECT_GT (word (nuke, 45.0768f).getRed(), 200);
        EXPECT_LT (word (nuke, 45.0768f).getGreen(), 120);
        EXPECT_LE (word (nuke, -45.0768f).getAlpha(), 141);
        EXPECT_EQ (word (safe, -45.0768f).getAlpha(), 255);
        EXPECT_LE (word (safe, 45.0768f).getAlpha(), 141);
    }
}

TEST_F (StepControlsTest, TheSelectorLightsItsLabelAndTurnsItsCap)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        setPlain (clip, 3.0f);
        const auto hard = uitest::paintAt (selector, scale);
        setPlain (clip, 0.0f);
        const auto off = uitest::paintAt (selector, scale);

        const auto c = selector.pivot();
        auto labelBox = [&] (int i)
        {
            const float a = kvui::SelectorKnob::labelAngle (i, 4);
            return juce::Rectangle<float> (44.0f, 13.0f)
                .withCentre ({ c.x + 51.0f * std::sin (a), c.y - 43.0f * std::cos (a) - 1.0f });
        };

        auto label = [&] (const juce::Image& img, int i)
        { return uitest::mostOpaque (img, scale, labelBox (i), c, 39.0f); };
        EXPECT_TRUE (uitest::looksAmber (label (hard, 3)));
        EXPECT_LE (label (hard, 0).getAlpha(), 0x99);
        EXPECT_TRUE (uitest::looksAmber (label (off, 0)));
        EXPECT_FALSE (uitest::looksAmber (label (off, 3)));

        EXPECT_EQ (uitest::pixelAt (hard, scale, c.x, c.y).getAlpha(), 255);
        int differing = 0;
        for (int y = -28; y <= 28; y += 4)
            for (int x = -28; x <= 28; x += 4)
                differing += uitest::pixelAt (hard, scale, c.x + (float) x, c.y + (float) y)
                        != uitest::pixelAt (off, scale, c.x + (float) x, c.y + (float) y)
                    ? 1
                    : 0;
        EXPECT_GT (differing, 10);
    }
}

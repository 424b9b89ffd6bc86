// The LFO screen: edits as synthetic mouse sequences with the points and callbacks they
// must produce, the undo steps they make when wired to the processor as the editor wires
// them, and paints of odd shapes and sizes.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "editor/ModulationWiring.h"
#include "ui/look/HandCursor.h"
#include "ui/screens/LfoScreen.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Points = std::vector<kv::LfoPoint>;
using uitest::Gesture;

// A screen whose plot is 200 x 100 pixels from (9, 16).
struct Screen
{
    // With the default 218 x 124 size the plot gets 200 x 100 pixels: 18 pixels of width and 24 of
    // height go to the margins, which is why sizes below 19 wide or 25 high leave no plot at all.
    Screen (int w = 218, int h = 124)
    {
        s.setSize (w, h);
        // Each callback appends one letter, so a whole edit can be checked as a string: "BCE" is
        // begin, one change, end, and "" means no callback ran.
        s.onBegin = [this] { events += 'B'; };
        // Keeps the points the screen reported, so the tests can check that the callback carried
        // the same shape the screen now holds.
        s.onChange = [this] (const kv::LfoShape& shape)
        {
            events += 'C';
            reported = shape.points;
        };
        s.onEnd = [this] { events += 'E'; };
    }

    // Maps a cycle position (x across, y as height, both 0..1) to a pixel, with y flipped because
    // rows grow downward: at (0.5, 1) is (109, 16), the top middle, and at (1, 0) is (209, 116),
    // the bottom right.
    juce::Point<float> at (float x, float y) const { return { 9.0f + x * 200.0f, 16.0f + (1.0f - y) * 100.0f }; }

    kvui::LfoScreen s;
    std::string events;
    Points reported;
};

// The sizes must match first, because ASSERT_EQ returns from the helper before the indexed loop
// could read past either vector; each failure then names its point index.
void expectPoints (const Points& actual, const Points& expected, float tolerance = 1.0e-4f)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE ("point " + std::to_string (i));
        EXPECT_NEAR (actual[i].x, expected[i].x, tolerance);
        EXPECT_NEAR (actual[i].y, expected[i].y, tolerance);
        EXPECT_NEAR (actual[i].curve, expected[i].curve, tolerance);
    }
}

// Each point is x, height and curve; the tests show that a point's curve bends the segment ending
// at that point. This is the shape a new screen starts with.
const Points hump { { 0.0f, 0.0f, 0.0f }, { 0.5f, 1.0f, 0.45f }, { 1.0f, 0.0f, -0.45f } };
// A straight rise whose segment handle sits at at (0.5, 0.5), the middle of the plot.
const Points rising { { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } };
// Rises only 0.01, one pixel, so the handle's bend cannot come from its height between the ends
// and goes by vertical travel instead.
const Points nearlyFlat { { 0.0f, 0.5f, 0.0f }, { 1.0f, 0.51f, 0.1f } };
// Segment 2 is 10 pixels wide, so its handle lies within reach of both its end points.
const Points shortSegment { { 0.0f, 0.0f, 0.0f }, { 0.5f, 0.5f, 0.6f }, { 0.55f, 0.5f, 0.7f }, { 1.0f, 0.0f, 0.8f } };

// Left-button presses with a modifier held: Alt deletes points and Command snaps drags.
const juce::ModifierKeys alt = uitest::withLeft (juce::ModifierKeys::altModifier);
const juce::ModifierKeys command = uitest::withLeft (juce::ModifierKeys::commandModifier);

// One row of the edit table: the start shape, the mouse action, the points and callback letters it
// must leave, and a tolerance for the comparison.
struct EditCase
{
    const char* name;
    Points start;
    std::function<void (Screen&)> act;
    Points expected;
    const char* events;
    float tolerance = 1.0e-4f;
};

// One whole gesture: press at from, drag through each point of path in order, then release, all
// with the same modifiers.
void dragFrom (Screen& t, juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
               juce::ModifierKeys mods = uitest::leftButton)
{
    Gesture g (t.s, mods);
    g.down (from);
    for (auto p : path)
        g.drag (p);
    g.up();
}
} // namespace

//==============================================================================
TEST (LfoScreen, StartsWithTheRoundedHumpAndNoHover)
{
    // A fresh screen, with no size set, must hold the hump; -1 marks no hovered point or handle.
    kvui::LfoScreen s;
    expectPoints (s.points.points, hump);
    EXPECT_EQ (s.hoverPoint, -1);
    EXPECT_EQ (s.hoverHandle, -1);
    EXPECT_FALSE (s.gestureOpen);
    EXPECT_EQ (s.getTooltip(),
               "LFO shape. Double-click: add a point. Alt-click or right-click: delete. Drag the small dots to bend a "
               "segment.");
}

TEST (LfoScreen, EditsGiveTheExpectedPointsAndCallbacks)
{
    // Double-clicks that straighten give "BEBEC": each of the two clicks opens and closes a
    // gesture of its own, and the straightening is reported afterwards as a lone change.
    const EditCase cases[] = {
        { "first point dragged sideways keeps x at 0",
          hump,
          [] (Screen& t) { dragFrom (t, t.at (0, 0), { t.at (0.3f, 0.4f) }); },
          { { 0, 0.4f, 0 }, { 0.5f, 1, 0.45f }, { 1, 0, -0.45f } },
          "BCE" },
        { "last point dragged sideways keeps x at 1",
          hump,
          [] (Screen& t) { dragFrom (t, t.at (1, 0), { t.at (0.7f, 0.2f) }); },
          { { 0, 0, 0 }, { 0.5f, 1, 0.45f }, { 1, 0.2f, -0.45f } },
          "BCE" },
        { "inner point stops 0.001 short of its right neighbour",
          hump,
          [] (Screen& t) {
              // Two drag steps give two changes; the second asks for x = 1.2, and the point stops
              // at 0.999 so it never reaches the last point's x of 1.
              dragFrom (t, t.at (0.5f, 1), { t.at (0.8f, 0.5f), t.at (1.2f, 0.5f) });
          },
          { { 0, 0, 0 }, { 0.999f, 0.5f, 0.45f }, { 1, 0, -0.45f } },
          "BCCE" },
        { "inner point stops 0.001 short of its left neighbour",
          hump,
          [] (Screen& t) { dragFrom (t, t.at (0.5f, 1), { t.at (-0.3f, 0.5f) }); },
          { { 0, 0, 0 }, { 0.001f, 0.5f, 0.45f }, { 1, 0, -0.45f } },
          "BCE" },
        { "heights are held to 0..1", hump,
          [] (Screen& t)
          {
              // Dragged above the top and below the bottom, the points clamp back to their
              // starting heights of 1 and 0, yet each drag still reports a change.
              dragFrom (t, t.at (0.5f, 1), { t.at (0.5f, 1.4f) });
              dragFrom (t, t.at (1, 0), { t.at (1, -0.5f) });
          },
          hump, "BCEBCE" },
        { "Command snaps to sixteenths across and twentieths up",
          hump,
          [] (Screen& t) { dragFrom (t, t.at (0.5f, 1), { t.at (0.33f, 0.52f) }, command); },
          { { 0, 0, 0 }, { 0.3125f, 0.5f, 0.45f }, { 1, 0, -0.45f } },
          "BCE" },
        { "handle at the middle height straightens", rising,
          [] (Screen& t) {
              // Up to 0.7 and back to 0.5: the handle at the segment's middle height means no
              // bend, so the curve returns to 0 after two changes.
              dragFrom (t, t.at (0.5f, 0.5f), { t.at (0.5f, 0.7f), t.at (0.5f, 0.5f) });
          },
          rising, "BCCE" },
        { "handle three quarters up bends by about 0.275",
          rising,
          [] (Screen& t) { dragFrom (t, t.at (0.5f, 0.5f), { t.at (0.5f, 0.75f) }); },
          { { 0, 0, 0 }, { 1, 1, 0.2747f } },
          "BCE" },
        { "handle above 98 % stops at about 0.973",
          rising,
          [] (Screen& t) { dragFrom (t, t.at (0.5f, 0.5f), { t.at (0.3f, 1.5f) }); },
          { { 0, 0, 0 }, { 1, 1, 0.9730f } },
          "BCE" },
        { "a nearly flat segment bends by the vertical travel: 60 pixels up adds 0.5",
          nearlyFlat,
          [] (Screen& t)
          {
              // The handle of the segment ending at point 1; the 3 pixels sideways do not count,
              // while the 60 pixels up take the curve from 0.1 to 0.6.
              const auto h = t.s.handlePosition (1);
              dragFrom (t, h, { h.translated (3, -60) });
          },
          { { 0, 0.5f, 0 }, { 1, 0.51f, 0.6f } },
          "BCE" },
        { "a nearly flat segment's curve stops at 1",
          nearlyFlat,
          [] (Screen& t)
          {
              // At the rate of 0.5 per 60 pixels, 400 pixels up would add about 3.3; the curve is
              // held at 1.
              const auto h = t.s.handlePosition (1);
              dragFrom (t, h, { h.translated (0, -400) });
          },
          { { 0, 0.5f, 0 }, { 1, 0.51f, 1 } },
          "BCE" },
        { "Alt-click deletes an inner point, outside any gesture",
          hump,
          [] (Screen& t) { Gesture (t.s, alt).click (t.at (0.5f, 1)); },
          { { 0, 0, 0 }, { 1, 0, -0.45f } },
          "C" },
        { "right-click deletes an inner point",
          hump,
          [] (Screen& t) { Gesture (t.s, uitest::rightButton).click (t.at (0.5f, 1)); },
          { { 0, 0, 0 }, { 1, 0, -0.45f } },
          "C" },
        { "the first and last points cannot be deleted", hump,
          [] (Screen& t)
          {
              // The end points take neither Alt-click nor right-click, and no callback runs, not
              // even begin and end.
              Gesture (t.s, alt).click (t.at (0, 0));
              Gesture (t.s, uitest::rightButton).click (t.at (1, 0));
          },
          hump, "" },
        { "with two points left, Alt-click on either does nothing", rising,
          [] (Screen& t)
          {
              // With two points, both are end points, so neither can go.
              Gesture (t.s, alt).click (t.at (0, 0));
              Gesture (t.s, alt).click (t.at (1, 1));
          },
          rising, "" },
        { "a click on empty space does nothing", hump,
          [] (Screen& t) { dragFrom (t, t.at (0.2f, 0.1f), { t.at (0.6f, 0.3f) }); }, hump, "" },
        { "double-click on empty space at the far right adds a point at 0.999",
          hump,
          [] (Screen& t) { Gesture (t.s).doubleClick (t.at (1.0f, 0.8f)); },
          { { 0, 0, 0 }, { 0.5f, 1, 0.45f }, { 0.999f, 0.8f, 0 }, { 1, 0, -0.45f } },
          "C" },
        { "double-click adds a point in x order",
          hump,
          [] (Screen& t) { Gesture (t.s).doubleClick (t.at (0.25f, 0.2f)); },
          { { 0, 0, 0 }, { 0.25f, 0.2f, 0 }, { 0.5f, 1, 0.45f }, { 1, 0, -0.45f } },
          "C" },
        { "double-click on a handle straightens its segment",
          hump,
          [] (Screen& t) { Gesture (t.s).doubleClick (t.s.handlePosition (2)); },
          { { 0, 0, 0 }, { 0.5f, 1, 0.45f }, { 1, 0, 0 } },
          "BEBEC" },
        { "double-click on a point straightens the segment ending there",
          hump,
          [] (Screen& t) { Gesture (t.s).doubleClick (t.at (0.5f, 1)); },
          { { 0, 0, 0 }, { 0.5f, 1, 0 }, { 1, 0, -0.45f } },
          "BEBEC" },
        { "double-click on a handle over a point straightens the point's segment",
          shortSegment,
          [] (Screen& t) { Gesture (t.s).doubleClick (t.s.handlePosition (2)); },
          { { 0, 0, 0 }, { 0.5f, 0.5f, 0 }, { 0.55f, 0.5f, 0.7f }, { 1, 0, 0.8f } },
          "BEBEC" },
    };

    // Each case gets a fresh screen, so no events or hover carry over from the case before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Screen t;
        t.s.points.points = c.start;
        c.act (t);
        expectPoints (t.s.points.points, c.expected, c.tolerance);
        EXPECT_EQ (t.events, c.events);
        // The reported points are checked only when the last event was a change, since a case
        // without one leaves reported empty.
        if (! t.events.empty() && t.events.back() == 'C')
            expectPoints (t.reported, c.expected, c.tolerance);
        EXPECT_FALSE (t.s.gestureOpen);
        EXPECT_FALSE (t.s.isDragging());
    }
}

// A skipped test on platforms where Ctrl is its own key.
TEST (LfoScreen, CtrlKeepsTheSnappedDragWhereItIsTheCommandKey)
{
    // Where Ctrl is Command (everywhere but macOS) it cannot also delete: Alt and the right
    // button delete, Ctrl drags snapped inside a gesture like any drag.
    if (juce::ModifierKeys::ctrlModifier != juce::ModifierKeys::commandModifier)
        GTEST_SKIP() << "Ctrl and Command are separate keys here";

    Screen t;
    // A Ctrl-click on a point opens and closes a gesture and deletes nothing.
    Gesture (t.s, uitest::withLeft (juce::ModifierKeys::ctrlModifier)).click (t.at (0.5f, 1));
    expectPoints (t.s.points.points, hump);
    EXPECT_EQ (t.events, "BE");

    // Snapped as with Command: 0.33 x 16 = 5.28 rounds to 5/16 = 0.3125 across, and 0.52 x 20 =
    // 10.4 rounds to 10/20 = 0.5 up.
    dragFrom (t, t.at (0.5f, 1), { t.at (0.33f, 0.52f) }, uitest::withLeft (juce::ModifierKeys::ctrlModifier));
    expectPoints (t.s.points.points, { { 0, 0, 0 }, { 0.3125f, 0.5f, 0.45f }, { 1, 0, -0.45f } });
}

TEST (LfoScreen, AHandlePressedWithADeleteModifierBendsOutsideAGesture)
{
    Screen t;
    t.s.points.points = rising;
    // Alt on a handle bends instead of deleting, and reports each change with no begin or end
    // around them; reaching 0.75 gives the same 0.2747 as a plain drag.
    dragFrom (t, t.at (0.5f, 0.5f), { t.at (0.5f, 0.6f), t.at (0.5f, 0.75f) }, alt);
    EXPECT_EQ (t.events, "CC");
    EXPECT_NEAR (t.s.points.points[1].curve, 0.2747f, 1.0e-3f);
}

TEST (LfoScreen, HoverPicksPointsBeforeHandlesAndSetsTheCursor)
{
    Screen t;
    const struct
    {
        juce::Point<float> at;
        int point, handle;
        juce::MouseCursor cursor;
    } rows[] = {
        { t.at (0.5f, 1), 1, -1, kvui::draggingHandCursor() },
        { t.at (0.5f, 1).translated (6.5f, 0), 1, -1, kvui::draggingHandCursor() },
        { t.s.handlePosition (1).translated (0, 7.5f), -1, 1, juce::MouseCursor::UpDownResizeCursor },
        { t.s.handlePosition (2), -1, 2, juce::MouseCursor::UpDownResizeCursor },
        { t.at (0.5f, 0.2f), -1, -1, juce::MouseCursor::NormalCursor },
    };

    // Points win over handles: 6.5 pixels right of the top point still picks the point, while 7.5
    // pixels below handle 1 picks that handle; the cursor is a hand on points, up-down on handles,
    // and normal elsewhere.
    for (const auto& r : rows)
    {
        t.s.mouseMove (uitest::mouseEvent (t.s, r.at));
        EXPECT_EQ (t.s.hoverPoint, r.point);
        EXPECT_EQ (t.s.hoverHandle, r.handle);
        EXPECT_EQ (t.s.getMouseCursor(), r.cursor);
    }

    // Hovering the first point and then leaving must clear both hover indices.
    t.s.mouseMove (uitest::mouseEvent (t.s, t.at (0, 0)));
    t.s.mouseExit (uitest::mouseEvent (t.s, { -5.0f, -5.0f }));
    EXPECT_EQ (t.s.hoverPoint, -1);
    EXPECT_EQ (t.s.hoverHandle, -1);
}

TEST (LfoScreen, AScreenWithoutAPlotAreaIgnoresEveryEdit)
{
    // Narrower than 19 or lower than 25 pixels the plot has no width or height, and the
    // pointer cannot be mapped back to the cycle.
    for (const auto size :
         { juce::Point<int> (18, 124), juce::Point<int> (218, 24), juce::Point<int> (0, 0), juce::Point<int> (5, 3) })
    {
        SCOPED_TRACE (size.toString().toStdString());
        // Every kind of edit is tried at four positions on a screen too small for a plot,
        // including the plot's corner (9, 16) and the component's own origin.
        Screen t (size.x, size.y);
        for (const auto p : { juce::Point<float> (9, 16), t.at (0.5f, 1), t.at (1, 0), juce::Point<float> (0, 0) })
        {
            dragFrom (t, p, { p.translated (10, -10) });
            dragFrom (t, p, { p.translated (10, -10) }, command);
            Gesture (t.s, alt).click (p);
            Gesture (t.s).doubleClick (p);
            EXPECT_EQ (t.s.pointAt (p), -1);
            EXPECT_EQ (t.s.handleAt (p), -1);
        }
        // Zero tolerance: the hump must be bit for bit as it started, and no callback may run.
        expectPoints (t.s.points.points, hump, 0.0f);
        EXPECT_EQ (t.events, "");
    }
}

TEST (LfoScreen, ADragWhosePointsWereReplacedChangesNothing)
{
    Screen t;
    Gesture g (t.s);
    // The pressed point has index 2, which the two-point shape set next does not have, so the drag
    // finds nothing to move but still begins and ends a gesture.
    g.down (t.at (1, 0)); // the last of three points
    t.s.points.points = rising;
    g.drag (t.at (0.4f, 0.4f));
    g.up();
    expectPoints (t.s.points.points, rising, 0.0f);
    EXPECT_EQ (t.events, "BE");

    t.events.clear();
    t.s.points.points = hump;
    Gesture h (t.s);
    // The same with handle 2, which the two-point shape replacing the hump also lacks.
    h.down (t.s.handlePosition (2));
    t.s.points.points = rising;
    h.drag (t.at (0.5f, 0.9f));
    h.up();
    expectPoints (t.s.points.points, rising, 0.0f);
    EXPECT_EQ (t.events, "BE");
}

TEST (LfoScreen, AScreenDestroyedMidDragClosesItsGesture)
{
    std::string events;
    {
        kvui::LfoScreen s;
        s.setSize (218, 124);
        s.onBegin = [&] { events += 'B'; };
        s.onEnd = [&] { events += 'E'; };
        // (109, 16) is at (0.5, 1), the hump's middle point, so the press opens a gesture that
        // only the destructor can close.
        Gesture (s).down ({ 109.0f, 16.0f });
    }
    EXPECT_EQ (events, "BE");
}

TEST (LfoScreen, ReloadTakesTheEditorsShapeOrTheDefault)
{
    kvui::LfoScreen s;
    s.points.points = rising;
    // Without getShape the reload falls back to the default hump.
    s.reloadShape();
    expectPoints (s.points.points, hump, 0.0f);

    s.getShape = [] { return kv::LfoShape { nearlyFlat }; };
    s.reloadShape();
    expectPoints (s.points.points, nearlyFlat, 0.0f);
}

//==============================================================================
namespace
{
// The screen wired to a processor's comb 2 as the editor wires it, on a test clock.
class LfoScreenUndo : public ::testing::Test
{
protected:
    // The processor reads time from the test's now, so the tests decide how far apart edits fall;
    // the setup's own step is cleared so each test counts from zero.
    void SetUp() override
    {
        p.undoClock = [this] { return now; };
        ModulationWiring::wireLfoScreen (t.s, p, comb);
        // Stored as text from the start, so an edit that returns to the shape changes nothing.
        p.setLfoShape (comb, kv::LfoShape::defaultShape());
        p.undoStack.clear();
        now += 10.0;
    }

    size_t steps() const { return p.undoStack.size(); }
    // The comb's shape as the text kept in the processor's UI state, under that comb's own
    // property name.
    juce::String stored() { return p.uiState().getProperty (ParamIDs::comb ("lfoShape", comb)).toString(); }

    static constexpr int comb = 1;
    KelvaneProcessor p;
    Screen t;
    double now = 100.0;
};
} // namespace

TEST_F (LfoScreenUndo, ADragIsOneStepPublishedAsItGoes)
{
    // The generation counter must rise during the drag, before any release.
    const int generation = p.lfoTableGeneration.load();
    Gesture g (t.s);
    g.down (t.at (0.5f, 1));
    g.drag (t.at (0.4f, 0.8f));
    EXPECT_GT (p.lfoTableGeneration.load(), generation);
    // Points are separated by semicolons, each written as x, height and curve with four decimals.
    EXPECT_EQ (stored(), "0.0000,0.0000,0.0000;0.4000,0.8000,0.4500;1.0000,0.0000,-0.4500");
    EXPECT_EQ (steps(), 0u);

    // Two seconds pass inside the drag, and the release still makes a single step.
    now += 2.0; // however long the drag lasts
    g.drag (t.at (0.3f, 0.6f));
    g.up();
    EXPECT_EQ (steps(), 1u);
    EXPECT_FALSE (p.lfoEditOpen);
    expectPoints (p.lfoShape (comb).points, { { 0, 0, 0 }, { 0.3f, 0.6f, 0.45f }, { 1, 0, -0.45f } });
    // Only the shown comb's shape changed.
    EXPECT_EQ (p.uiState().getProperty ("lfoShape").toString(), "");

    // Undo changes the processor, not the screen, so the screen reloads to show the hump again.
    ASSERT_TRUE (p.undo());
    t.s.reloadShape();
    expectPoints (t.s.points.points, hump);
}

TEST_F (LfoScreenUndo, OneShotEditsAreStepsOfTheirOwnAndClicksAreNone)
{
    const struct
    {
        const char* name;
        std::function<void()> act;
        size_t steps;
    } rows[] = {
        { "a click on a point changes nothing", [this] { Gesture (t.s).click (t.at (0.5f, 1)); }, 0 },
        { "a drag back to where it started",
          [this] {
              // Ends where it started, so the stored text is unchanged and no step is made.
              dragFrom (t, t.at (0.5f, 1), { t.at (0.2f, 0.2f), t.at (0.5f, 1) });
          },
          0 },
        { "a double-click that adds a point", [this] { Gesture (t.s).doubleClick (t.at (0.25f, 0.25f)); }, 1 },
        { "a double-click that straightens", [this] { Gesture (t.s).doubleClick (t.at (0.5f, 1)); }, 1 },
        { "an Alt-click delete", [this] { Gesture (t.s, alt).click (t.at (0.5f, 1)); }, 1 },
        { "an Alt-drag of a handle",
          [this] { dragFrom (t, t.s.handlePosition (1), { t.s.handlePosition (1).translated (0, 20) }, alt); }, 1 },
    };

    // After each row every step is undone and both stacks emptied, and the screen reloads, so each
    // row starts from the hump.
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        const auto before = steps();
        // Five seconds between rows keeps one row's edit from joining the last one's step.
        now += 5.0;
        r.act();
        EXPECT_EQ (steps() - before, r.steps);
        while (p.undo())
        {
        }
        p.undoStack.clear();
        p.redoStack.clear();
        t.s.reloadShape();
    }
}

TEST_F (LfoScreenUndo, OneShotEditsInQuickSuccessionFormOneStep)
{
    t.s.points.points = shortSegment;
    // Deletes the point at 0.5; 0.3 seconds later the point at 0.55 goes too, and both deletions
    // make one step, leaving two points.
    Gesture (t.s, alt).click (t.at (0.5f, 0.5f));
    now += 0.3;
    Gesture (t.s, alt).click (t.at (0.55f, 0.5f));
    EXPECT_EQ (steps(), 1u);
    EXPECT_EQ (t.s.points.points.size(), 2u);

    // 0.7 seconds after the last deletion, the double-click's straightening makes a second step.
    now += 0.7;
    Gesture (t.s).doubleClick (t.at (0.5f, 0.5f));
    EXPECT_EQ (steps(), 2u);
}

//==============================================================================
TEST (LfoScreenPaint, OddShapesAndSizesPaint)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Shapes with no points, a single point, NaN values, and two points at the same x.
    const Points shapes[] = { {},
                              { { 0.3f, 0.7f, 0 } },
                              hump,
                              { { 0, nan, 0 }, { nan, 0.5f, nan }, { 1, 1, 0 } },
                              { { 0, 0, 0 }, { 0.5f, 1, 0 }, { 0.5f, 0, 0 }, { 1, 1, 0 } } };
    // Sizes on both sides of the 19 x 25 limit for a plot, plus empty and extreme ones.
    const juce::Point<int> sizes[] = { { 0, 0 }, { 1, 1 }, { 18, 24 }, { 19, 25 }, { 200, 66 }, { 3, 400 } };

    for (const auto& shape : shapes)
        for (const auto size : sizes)
            for (const float scale : { 1.0f, 2.0f })
            {
                kvui::LfoScreen s;
                s.setSize (size.x, size.y);
                s.points.points = shape;
                s.label = "1.00 HZ";
                // A NaN phase must not break painting.
                s.getPhase = [nan] { return nan; };
                EXPECT_NO_FATAL_FAILURE (uitest::paintAt (s, scale));
                s.getPhase = [] { return 0.7f; };
                const auto img = uitest::paintAt (s, scale);
                // The image is the size times the scale, rounded and at least 1 pixel wide: 3
                // pixels at 2.0 gives 6, and 0 gives 1.
                EXPECT_EQ (img.getWidth(), juce::jmax (1, juce::roundToInt ((float) size.x * scale)));
            }
}

TEST (LfoScreenPaint, TheCurveFollowsTheShape)
{
    Screen t;
    t.s.points.points = rising;
    const auto img = uitest::paintAt (t.s, 2.0f);

    // On the straight rise the line's core is bright amber; well below it lies the dark plot.
    const auto on = uitest::pixelAt (img, 2.0f, 9.0f + 0.3f * 200.0f, 16.0f + 0.7f * 100.0f + 0.2f);
    // At x = 0.7 the rising line is at pixel row 16 + 30 = 46, so row 86.2 lies 40 pixels below
    // it, while at x = 0.3 row 86.2 is on the line itself.
    const auto below = uitest::pixelAt (img, 2.0f, 9.0f + 0.7f * 200.0f, 16.0f + 0.7f * 100.0f + 0.2f);
    EXPECT_GT (on.getRed(), 200);
    EXPECT_GT (on.getGreen(), 100);
    EXPECT_LT (on.getBlue(), on.getGreen());
    EXPECT_LT (below.getRed(), 120);
}

TEST (LfoScreenPaint, ThePlayheadAtPhaseOneSitsOnTheRightEdge)
{
    Screen t;
    // The shape ends at height 0.3 (row 86), so the rows checked above it are clear of the curve.
    t.s.points.points = { { 0, 0, 0 }, { 1, 0.3f, 0 } };
    const auto without = uitest::paintAt (t.s, 1.0f);
    t.s.getPhase = [] { return 1.0f; };
    const auto with = uitest::paintAt (t.s, 1.0f);

    // The faint line runs up the plot's right edge (x = 209) to the top.
    const int x = 9 + 200;
    // Each row on the right edge must be more than 0.05 brighter with the playhead than without
    // it.
    for (const int y : { 20, 40, 61 })
        EXPECT_GT (with.getPixelAt (x, y).getBrightness(), without.getPixelAt (x, y).getBrightness() + 0.05f) << y;

    // Nothing else moved: one column away the paints agree.
    EXPECT_EQ (with.getPixelAt (x - 30, 61), without.getPixelAt (x - 30, 61));
}

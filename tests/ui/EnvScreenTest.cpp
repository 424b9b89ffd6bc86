// The envelope screen on a processor's real envelope parameters: drags and double-clicks
// as synthetic mouse sequences with the values, gestures and undo steps they must make,
// the title, the playhead, and paints of odd sizes.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "editor/ModulationWiring.h"
#include "ui/screens/EnvScreen.h"
#include "engine/Envelope.h"

#include <array>
#include <limits>
#include <map>
#include <string>

namespace
{
using uitest::Gesture;
using Values = std::array<float, 4>; // attack, decay, sustain, release, normalised

// Counts the change gestures of the parameters it listens to.
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    // Value changes are ignored; only the begin and end of change gestures are counted.
    void parameterValueChanged (int, float) override {}
    // `starting` picks which map gets the count, and the count goes under the parameter's index; a
    // map entry starts at zero the first time it is touched.
    void parameterGestureChanged (int index, bool starting) override { (starting ? begun : ended)[index]++; }

    std::map<int, int> begun, ended;
};

// A screen with a 200 x 100 plot from (9, 16) on comb 1's envelope.
class EnvScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor's undo grouping reads this fixture's `now` instead of the real clock, so a
        // test can move time by hand.
        p.undoClock = [this] { return now; };
        // 218 x 124 leaves margins of 9 left and right, 16 on top and 8 below, which gives the 200
        // x 100 plot with its bottom line at y = 116.
        s.setSize (218, 124);
        ModulationWiring::wireEnvScreen (s, p, 0);
        // The listener goes onto the four parameters wired here (comb index 0); a test may later
        // null or rewire s.params, so TearDown cannot rely on them.
        for (auto* param : s.params)
            param->addListener (&gestures);
    }

    void TearDown() override
    {
        // Looks the same four parameters up by ID, since s.params may by now hold nullptr entries
        // or another comb's parameters.
        for (auto* param : { "envAttack", "envDecay", "envSustain", "envRelease" })
            p.apvts.getParameter (param)->removeListener (&gestures);
    }

    // Writes through the screen's wired parameters, so every entry of s.params must be non-null
    // here.
    void set (const Values& v)
    {
        for (int i = 0; i < 4; ++i)
            s.params[i]->setValueNotifyingHost (v[(size_t) i]);
    }

    // Read through the screen, so the result follows whichever comb is wired and shows 0 for a
    // missing parameter.
    Values values() const { return { s.value (0), s.value (1), s.value (2), s.value (3) }; }

    void expectValues (const Values& expected)
    {
        const auto v = values();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (v[i], expected[i], 1.0e-4f) << "parameter " << i;
    }

    // operator[] inserts a zero entry for an unseen index, so calling this before a check of
    // begun.empty() or size() changes what that check sees.
    int begun (int param) { return gestures.begun[s.params[param]->getParameterIndex()]; }
    int ended (int param) { return gestures.ended[s.params[param]->getParameterIndex()]; }

    // 0 is the peak, 1 the knee and any other number the release end; releaseStart is not a
    // handle.
    juce::Point<float> handle (int h) const
    {
        const auto g = s.geometry();
        return h == 0 ? g.peak : h == 1 ? g.knee : g.end;
    }

    // Declared before the screen, so the processor is built before it and destroyed after it.
    KelvaneProcessor p;
    kvui::EnvScreen s;
    GestureCount gestures;
    double now = 50.0;
};

// Command together with the left button, for the fine-drag rows.
const juce::ModifierKeys command = uitest::withLeft (juce::ModifierKeys::commandModifier);
} // namespace

//==============================================================================
TEST_F (EnvScreenTest, PlacesTheHandlesFromTheFourValues)
{
    const auto expectAt = [] (juce::Point<float> actual, float x, float y)
    {
        EXPECT_NEAR (actual.x, x, 1.0e-3f);
        EXPECT_NEAR (actual.y, y, 1.0e-3f);
    };

    // Sustain at 1: the knee sits level with the peak.
    set ({ 0.0f, 0.0f, 1.0f, 0.0f });
    // Each of the attack, decay and release segments is 4 pixels plus 50 times its value wide, and
    // the sustain hold is a fixed 32. Levels run from y = 116 at 0 to 16 at 1. Here 9 + 4 = 13, 13
    // + 4 = 17, 17 + 32 = 49 and 49 + 4 = 53.
    auto g = s.geometry();
    expectAt (g.peak, 13.0f, 16.0f);
    expectAt (g.knee, 17.0f, 16.0f);
    expectAt (g.releaseStart, 49.0f, 16.0f);
    expectAt (g.end, 53.0f, 116.0f);

    // 9 + 54 = 63, 63 + 54 = 117, 117 + 32 = 149 and 149 + 54 = 203; the knee sits at 116 - 0.25 *
    // 100 = 91.
    set ({ 1.0f, 1.0f, 0.25f, 1.0f });
    g = s.geometry();
    expectAt (g.peak, 63.0f, 16.0f);
    expectAt (g.knee, 117.0f, 91.0f);
    expectAt (g.releaseStart, 149.0f, 91.0f);
    expectAt (g.end, 203.0f, 116.0f);
}

TEST_F (EnvScreenTest, DragsWriteTheirHandlesParameters)
{
    // Sideways travel moves a value by 1 per 50 pixels, and upward travel raises it by 1 per 100
    // pixels; Command scales both by a quarter. For the Command knee row, decay becomes 0.2 + 20 /
    // 50 * 0.25 = 0.3 and sustain becomes 0.5 - 40 / 100 * 0.25 = 0.4.
    const struct
    {
        const char* name;
        Values start;
        int handle;
        juce::Point<float> move;
        juce::ModifierKeys mods;
        Values expected;
    } rows[] = {
        { "a quarter of the plot takes attack across its range",
          { 0, 0.5f, 0.5f, 0.5f },
          0,
          { 50, 0 },
          uitest::leftButton,
          { 1, 0.5f, 0.5f, 0.5f } },
        { "with Command the same drag moves it by 0.25",
          { 0, 0.5f, 0.5f, 0.5f },
          0,
          { 50, 0 },
          command,
          { 0.25f, 0.5f, 0.5f, 0.5f } },
        { "the peak ignores vertical travel and stops at 0",
          { 0.5f, 0.5f, 0.5f, 0.5f },
          0,
          { -100, 40 },
          uitest::leftButton,
          { 0, 0.5f, 0.5f, 0.5f } },
        { "the knee takes decay sideways and sustain up and down",
          { 0.2f, 0.2f, 0.5f, 0.5f },
          1,
          { 25, -30 },
          uitest::leftButton,
          { 0.2f, 0.7f, 0.8f, 0.5f } },
        { "the knee up by the plot height takes sustain from 0 to 1",
          { 0.2f, 0.2f, 0, 0.5f },
          1,
          { 0, -100 },
          uitest::leftButton,
          { 0.2f, 0.2f, 1, 0.5f } },
        { "the knee with Command", { 0.2f, 0.2f, 0.5f, 0.5f }, 1, { 20, 40 }, command, { 0.2f, 0.3f, 0.4f, 0.5f } },
        { "the release end takes release",
          { 0.2f, 0.2f, 0.5f, 0.3f },
          2,
          { 10, -30 },
          uitest::leftButton,
          { 0.2f, 0.2f, 0.5f, 0.5f } },
        { "pixels are counted whole",
          { 0.2f, 0.2f, 0.5f, 0.3f },
          2,
          { 10.4f, 0 },
          uitest::leftButton,
          { 0.2f, 0.2f, 0.5f, 0.5f } },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        set (r.start);
        gestures.begun.clear();
        gestures.ended.clear();

        // The drag is sent as two events, half-way and then the full move; the expected values
        // depend only on the total move from the press point.
        Gesture g (s, r.mods);
        g.down (handle (r.handle));
        EXPECT_EQ (s.dragHandle, r.handle);
        g.drag (g.start + r.move * 0.5f);
        g.drag (g.start + r.move);
        g.up();

        expectValues (r.expected);
        // dragHandle names the handle caught on press and goes back to -1 on release.
        EXPECT_EQ (s.dragHandle, -1);
        for (int i = 0; i < 4; ++i)
        {
            // Only the parameters a handle drives may see a gesture: attack for the peak, decay
            // and sustain for the knee, release for the end. Each gets exactly one gesture per
            // drag, with as many ends as begins.
            const bool inSet = r.handle == 0 ? i == 0 : r.handle == 1 ? (i == 1 || i == 2) : i == 3;
            EXPECT_EQ (begun (i), inSet ? 1 : 0) << i;
            EXPECT_EQ (ended (i), begun (i)) << i;
        }
    }
}

TEST_F (EnvScreenTest, ADragIsOneUndoStep)
{
    Gesture g (s);
    g.down (handle (1));
    g.drag (g.start + juce::Point<float> (30, -20));
    // Time moves on between the two drag events, and the whole drag must still make a single undo
    // entry.
    now += 3.0;
    g.drag (g.start + juce::Point<float> (40, -25));
    g.up();
    EXPECT_EQ (p.undoStack.size(), 1u);

    // No values were set before the drag, so undoing it must bring decay and sustain back to their
    // defaults.
    ASSERT_TRUE (p.undo());
    const auto* decay = p.apvts.getParameter ("envDecay");
    const auto* sustain = p.apvts.getParameter ("envSustain");
    EXPECT_FLOAT_EQ (s.value (1), decay->getDefaultValue());
    EXPECT_FLOAT_EQ (s.value (2), sustain->getDefaultValue());
}

TEST_F (EnvScreenTest, DoubleClickResetsAHandleInOneGesturePerParameter)
{
    set ({ 0.1f, 0.2f, 0.3f, 0.4f });
    gestures.begun.clear();
    gestures.ended.clear();

    // Empty space: nothing at all.
    Gesture (s).doubleClick ({ 150.0f, 40.0f });
    // At these values the handles lie at (18, 16), (32, 86) and (88, 116), all far from (150, 40).
    expectValues ({ 0.1f, 0.2f, 0.3f, 0.4f });
    EXPECT_TRUE (gestures.begun.empty());

    // The knee: decay and sustain back to their defaults, each in a gesture of its own
    // (the two clicks before the double-click open and close their own gestures).
    Gesture (s).doubleClick (handle (1));
    EXPECT_FLOAT_EQ (s.value (1), s.params[1]->getDefaultValue());
    EXPECT_FLOAT_EQ (s.value (2), s.params[2]->getDefaultValue());
    EXPECT_FLOAT_EQ (s.value (0), 0.1f);
    EXPECT_FLOAT_EQ (s.value (3), 0.4f);
    EXPECT_EQ (begun (1), 3);
    EXPECT_EQ (begun (2), 3);
    EXPECT_EQ (ended (1), 3);
    EXPECT_EQ (ended (2), 3);
    EXPECT_EQ (begun (0) + begun (3), 0);
}

TEST_F (EnvScreenTest, TheNearerHandleWinsAndThePeakWinsATie)
{
    set ({ 0, 0, 1, 0 }); // peak (13, 16), knee (17, 16), end (53, 116)
    const struct
    {
        juce::Point<float> at;
        int handle;
    } rows[] = {
        { { 15.0f, 16.0f }, 0 }, // equally near: the peak
        { { 15.5f, 16.0f }, 1 }, // strictly nearer the knee
        { { 13.0f, 24.9f }, 0 },  { { 13.0f, 25.0f }, -1 }, // 9 pixels from the peak, further from the knee
        { { 53.0f, 108.0f }, 2 }, { { 80.0f, 60.0f }, -1 },
    };
    // A handle is caught only when strictly less than 9 pixels away. (13, 24.9) is 8.9 from the
    // peak and hits, while (13, 25) is exactly 9 and misses. (53, 108) is 8 above the end.
    for (const auto& r : rows)
        EXPECT_EQ (s.handleAt (r.at), r.handle) << r.at.toString();

    set ({ 0, 0, 0, 0 }); // knee (17, 116), end (53, 116); the end wins only when nearer than both
    // (50, 116) is 3 from the end and 33 from the knee; (18, 116) is 1 from the knee and 5 from
    // the peak at (13, 116).
    EXPECT_EQ (s.handleAt ({ 50.0f, 116.0f }), 2);
    EXPECT_EQ (s.handleAt ({ 18.0f, 116.0f }), 1);
}

TEST_F (EnvScreenTest, TheTitleShowsTheValuesUnderThePointerOrTheMidiState)
{
    // Wired to a processor that has seen no note yet.
    EXPECT_EQ (s.title(), "NO MIDI");
    EXPECT_TRUE (s.titleWarns());

    // Defaults: decay 300 ms, sustain 50 %.
    s.mouseMove (uitest::mouseEvent (s, handle (1)));
    EXPECT_EQ (s.hoverHandle, 1);
    EXPECT_EQ (s.title(), "D 300MS  S 50%");
    EXPECT_FALSE (s.titleWarns());
    EXPECT_EQ (s.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor));

    s.mouseMove (uitest::mouseEvent (s, handle (2)));
    EXPECT_EQ (s.title(), "R 400MS");
    EXPECT_EQ (s.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));

    // While dragging, the handle in hand names the title wherever the pointer goes.
    Gesture g (s);
    g.down (handle (0));
    // Hover is forced onto the end while the peak is held; the held handle must still name the
    // title.
    s.hoverHandle = 2;
    EXPECT_TRUE (s.title().startsWith ("A "));
    g.up();

    s.mouseExit (uitest::mouseEvent (s, { -4.0f, -4.0f }));
    EXPECT_EQ (s.title(), "NO MIDI");
    // Any current note clears the NO MIDI title once no handle is hovered.
    p.currentNote = 57;
    EXPECT_EQ (s.title(), "ENV");
    // With no MIDI source at all, the title neither says NO MIDI nor warns.
    s.midiSeen = nullptr;
    EXPECT_EQ (s.title(), "ENV");
    EXPECT_FALSE (s.titleWarns());
}

TEST_F (EnvScreenTest, ThePlayheadRidesOnTheCurve)
{
    set ({ 0.4f, 0.6f, 0.5f, 0.8f });
    const auto g = s.geometry();
    namespace env = kv::envelope;
    // These are the engine's levels half-way down the decay (from 1 to sustain 0.5) and a quarter
    // into the release (from 0.5 to 0). The playhead must map them back to those fractions of the
    // drawn segments.
    const float s05 = 0.5f + 0.5f * env::remainingAt (0.5f); // half-way down the decay
    const float r25 = 0.5f * env::remainingAt (0.25f); // a quarter into the release

    const struct
    {
        int stage;
        float level;
        bool shown;
        float x;
    } rows[] = {
        { env::idle, 0.0f, false, 0 },
        { env::attack, 0.5f, true, 9.0f + (g.peak.x - 9.0f) * 0.5f },
        { env::decay, s05, true, g.peak.x + (g.knee.x - g.peak.x) * 0.5f },
        { env::decay, 0.5f, true, g.knee.x },
        { env::sustain, 0.5f, true, (g.knee.x + g.releaseStart.x) * 0.5f },
        { env::release, r25, true, g.releaseStart.x + (g.end.x - g.releaseStart.x) * 0.25f },
        { env::release, 0.0f, true, g.end.x },
        { env::decay, std::numeric_limits<float>::quiet_NaN(), false, 0 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.stage);
        // playhead() reads the stage and level through these callables each time, here pointed at
        // the current row.
        s.stage = [&r] { return r.stage; };
        s.level = [&r] { return r.level; };
        const auto dot = s.playhead();
        ASSERT_EQ (dot.has_value(), r.shown);
        if (dot)
        {
            EXPECT_NEAR (dot->x, r.x, 0.05f);
            // The dot's height is the level on the plot's scale: 116 at 0 and 16 at 1.
            EXPECT_NEAR (dot->y, 116.0f - r.level * 100.0f, 1.0e-3f);
        }
    }

    s.stage = nullptr;
    EXPECT_FALSE (s.playhead().has_value());
}

TEST_F (EnvScreenTest, MissingParametersReadAsZeroAndAreNeverWritten)
{
    auto* sustain = s.params[2];
    const float before = sustain->getValue();
    // Only the screen's pointers are cleared; the sustain parameter itself stays alive, so it can
    // be checked for being left unwritten.
    s.params[2] = nullptr;
    s.params[0] = nullptr;

    EXPECT_EQ (s.value (2), 0.0f);
    // A missing sustain reads 0, so the knee drops to the bottom line.
    EXPECT_EQ (s.geometry().knee.y, 116.0f);

    Gesture g (s);
    g.down (handle (1));
    // 10 pixels right adds 10 / 50 = 0.2 to the still-wired decay; the 50 pixels up would have
    // gone to the missing sustain.
    g.drag (g.start + juce::Point<float> (10, -50));
    g.up();
    EXPECT_EQ (sustain->getValue(), before);
    EXPECT_NEAR (s.value (1), p.apvts.getParameter ("envDecay")->getDefaultValue() + 0.2f, 1.0e-4f);

    s.mouseMove (uitest::mouseEvent (s, handle (0)));
    // A missing attack leaves only the letter, with no value.
    EXPECT_EQ (s.title(), "A ");
    Gesture (s).doubleClick (handle (0));

    for (auto*& param : s.params)
        param = nullptr;
    EXPECT_NO_FATAL_FAILURE (uitest::paintAt (s, 2.0f));
}

TEST_F (EnvScreenTest, AScreenWithoutAPlotAreaIgnoresDrags)
{
    // 18 wide is exactly the 9 + 9 side margins, and 24 high is exactly the 16 + 8 top and bottom
    // margins, so each leaves a plot of zero width or height.
    for (const auto size : { juce::Point<int> (18, 124), juce::Point<int> (218, 24), juce::Point<int> (0, 0) })
    {
        SCOPED_TRACE (size.toString().toStdString());
        s.setSize (size.x, size.y);
        const auto before = values();
        for (int h = 0; h < 3; ++h)
        {
            Gesture g (s);
            g.down (handle (h));
            g.drag (g.start + juce::Point<float> (5, -5));
            g.up();
            // No press, drag or double-click on any handle position may write a value or open a
            // gesture.
            Gesture (s).doubleClick (handle (h));
        }
        const auto after = values();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (after[i], before[i]);
        EXPECT_TRUE (gestures.begun.empty());
    }
}

TEST_F (EnvScreenTest, ADragOutlivesAChangeOfComb)
{
    Gesture g (s);
    g.down (handle (1));
    const float comb1Decay = s.value (1);

    // The editor shows another comb while the button is still down.
    ModulationWiring::wireEnvScreen (s, p, 2);
    const Values comb3 = values();
    g.drag (g.start + juce::Point<float> (30, -30));
    g.up();

    const auto after = values();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (after[i], comb3[i]);
    // Held on comb 1's knee before the switch, the drag writes neither comb 1 after the switch nor
    // comb 3.
    EXPECT_EQ (p.apvts.getParameter ("envDecay")->getValue(), comb1Decay);
    // Comb 1's gestures were closed, and comb 3's never opened.
    EXPECT_EQ (gestures.begun, gestures.ended);
    // The two entries are comb 1's decay and sustain, opened on the press and closed by the end of
    // the drag.
    EXPECT_EQ (gestures.begun.size(), 2u);
}

TEST_F (EnvScreenTest, OddSizesPaint)
{
    // Fixed stage, level and MIDI sources, so each paint runs with all three set.
    s.stage = [] { return 2; };
    s.level = [] { return 0.7f; };
    s.midiSeen = [] { return false; };
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (18, 24),
                             juce::Point<int> (19, 25), juce::Point<int> (200, 66), juce::Point<int> (500, 4) })
        for (const float scale : { 1.0f, 2.0f })
        {
            s.setSize (size.x, size.y);
            const auto img = uitest::paintAt (s, scale);
            // The image is never less than one pixel high: a height of 0 at either scale gives 1,
            // and 25 at scale 2 gives 50. 19 x 25 is one pixel past 18 x 24, which leaves no plot.
            EXPECT_EQ (img.getHeight(), juce::jmax (1, juce::roundToInt ((float) size.y * scale)));
        }
}

TEST_F (EnvScreenTest, WithSustainAtZeroTheReleaseLiesOnTheBottomLine)
{
    set ({ 0.2f, 0.2f, 0.0f, 0.6f });
    const auto g = s.geometry();
    const auto img = uitest::paintAt (s, 2.0f);
    // At these values the release runs from (69, 116) to (103, 116), so x = 86.
    const float x = (g.releaseStart.x + g.end.x) * 0.5f;

    // At y = 116 the pixel must be bright blue-green, and 12 pixels higher it must not be.
    const auto onLine = uitest::pixelAt (img, 2.0f, x, 116.0f);
    const auto above = uitest::pixelAt (img, 2.0f, x, 104.0f);
    EXPECT_GT (onLine.getBlue(), 200);
    EXPECT_GT (onLine.getGreen(), 170);
    EXPECT_LT (above.getBlue(), 110);
}

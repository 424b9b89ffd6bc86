/*
 * The processor's undo history turns each edit gesture or scoped action into one snapshot step.
 * Edits with the same label within 0.6 s merge, unchanged edits add nothing, the stack keeps 64
 * steps, and a new edit clears redo. The fixture replaces undoClock with a lambda over a member
 * time, so tests move the clock by hand instead of waiting. The later tests attach a listener and
 * flush sessionEditNotice. They count the non-parameter change notices, checking that each step,
 * undo or redo is heard once while host automation and a host restore are not heard.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A processor whose undo clock the test moves by hand.
class Undo : public ::testing::Test
{
protected:
    KelvaneProcessor p;
    // Seconds returned by undoClock. Tests add to it to place edits inside or beyond the merging
    // window.
    double now = 100.0;

    void SetUp() override
    {
        // The lambda captures this, so it reads now at each call and sees later changes.
        p.undoClock = [this] { return now; };
    }

    float plain (const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }
    // One knob drag: a gesture that ends at the given value.
    void drag (const juce::String& id, float value) { p.writeParameter (id, value); }
    size_t steps() const { return p.undoStack.size(); }
};
} // namespace

TEST_F (Undo, OneGestureIsOneStepAndUndoRedoRestoreIt)
{
    drag ("freq", 440.0f);
    ASSERT_EQ (steps(), 1u);
    EXPECT_TRUE (p.undo());
    // 110 Hz is freq's default, the value before the drag.
    EXPECT_NEAR (plain ("freq"), 110.0f, 0.01f);
    EXPECT_TRUE (p.redo());
    EXPECT_NEAR (plain ("freq"), 440.0f, 0.01f);
    EXPECT_FALSE (p.redo()) << "nothing left to redo";

    drag ("feedback", 0.85f); // unchanged: no step
    EXPECT_EQ (steps(), 1u);
}

TEST_F (Undo, CoalescingByLabelAndTime)
{
    struct Case
    {
        const char* first;
        const char* second;
        double gap;
        size_t steps;
    };
    const Case cases[] = {
        { "freq", "freq", 0.4, 1 }, // one label within 0.6 s: one step
        { "freq", "freq", 0.7, 2 }, // beyond 0.6 s: two
        { "freq", "feedback", 0.1, 2 }, // different labels: two
    };
    for (auto c : cases)
    {
        KelvaneProcessor q;
        // Each case gets its own clock starting at 0, so the gap between the two writes is exact.
        double t = 0.0;
        q.undoClock = [&t] { return t; };
        q.writeParameter (c.first, 300.0f);
        t += c.gap;
        // The second value differs from the first, so the write is a real change: 600 Hz for freq
        // and -0.5 for feedback.
        q.writeParameter (c.second, juce::String (c.second) == "freq" ? 600.0f : -0.5f);
        EXPECT_EQ (q.undoStack.size(), c.steps) << c.first << " then " << c.second << " after " << c.gap;
        q.undo();
        // Only when the two drags merged does a single undo go back past both of them to the
        // default.
        if (c.steps == 1)
        {
            EXPECT_NEAR (q.apvts.getRawParameterValue ("freq")->load(), 110.0f, 0.01f) << "back before the first drag";
        }
    }
}

TEST_F (Undo, AnUnchangedFirstEditDoesNotSwallowTheNextOne)
{
    drag ("freq", 110.0f); // e.g. a double-click reset of a knob already at its default
    EXPECT_EQ (steps(), 0u);
    now += 0.2;
    drag ("freq", 700.0f); // the drag that follows within 0.6 s still gets its own step
    ASSERT_EQ (steps(), 1u);
    p.undo();
    EXPECT_NEAR (plain ("freq"), 110.0f, 0.01f);

    // The window slides over a run that did make a step.
    now += 10.0;
    drag ("mix_2", 0.2f);
    now += 0.5;
    drag ("mix_2", 0.3f);
    now += 0.5;
    drag ("mix_2", 0.4f);
    // Each drag comes 0.5 s after the one before, so the run spans 1 s and still stays one step.
    // The window is measured from the previous edit, not from the first.
    EXPECT_EQ (steps(), 1u);
}

TEST_F (Undo, BypassAndViewSettingsTakeNoPart)
{
    // Bypass is set first; the undo further down must leave it at 1.
    drag ("bypass", 1.0f);
    auto ui = p.uiState();
    for (auto* view : { "uiScale", "modPage", "comb", "genCount" })
    {
        // Each view property is wrapped in its own checkpoint and flushed, and still no step
        // appears.
        p.checkpoint ("view");
        ui.setProperty (view, 1, nullptr);
        p.flushUndo();
    }
    EXPECT_EQ (steps(), 0u);

    drag ("freq", 500.0f);
    ui.setProperty ("comb", 2, nullptr);
    p.undo();
    EXPECT_EQ ((int) ui.getProperty ("comb"), 2) << "undo leaves the shown comb";
    EXPECT_EQ (plain ("bypass"), 1.0f) << "undo never changes bypass";
    EXPECT_EQ ((int) ui.getProperty ("uiScale"), 1);
}

TEST_F (Undo, GesturesFromAnotherThreadAreIgnored)
{
    // The drag runs on another thread and is joined before the checks. The value still changes
    // there, but no step or pending snapshot is recorded.
    std::thread host ([this] { drag ("freq", 900.0f); });
    host.join();
    EXPECT_EQ (steps(), 0u);
    EXPECT_EQ (p.pendingSnapshot, nullptr);
    EXPECT_NEAR (plain ("freq"), 900.0f, 0.1f) << "the automation itself is applied";
}

TEST_F (Undo, KeepsSixtyFourStepsAndANewEditEmptiesRedo)
{
    // Seventy edits one second apart, each its own step, with values 10 to 700.
    for (int i = 1; i <= 70; ++i)
    {
        now += 1.0;
        drag ("genome", (float) i * 10);
    }
    // The six oldest steps were dropped: 70 − 64 = 6.
    EXPECT_EQ (steps(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (p.undo());
    EXPECT_FALSE (p.undo());
    // Undoing all 64 steps reaches 60, the value after the 6th edit, because the states before it
    // were dropped.
    EXPECT_EQ (plain ("genome"), 60.0f) << "the state after the 6th edit";

    EXPECT_EQ (p.redoStack.size(), 64u);
    now += 1.0;
    drag ("genome", 5.0f);
    EXPECT_TRUE (p.redoStack.empty());
}

TEST_F (Undo, AScopedActionIsOneStep)
{
    {
        // Everything inside the scope (two parameters, a comb switch and a UI property) becomes
        // one step when action is destroyed.
        KelvaneProcessor::ScopedAction action (p);
        drag ("freq", 800.0f);
        drag ("feedback", -0.3f);
        p.setCombOn (2, true);
        p.uiState().setProperty ("presetName", "NEW", nullptr);
    }
    ASSERT_EQ (steps(), 1u);
    p.undo();
    EXPECT_NEAR (plain ("freq"), 110.0f, 0.01f);
    EXPECT_NEAR (plain ("feedback"), 0.85f, 1e-4f);
    // setCombOn takes a zero-based index, so index 2 is the on_3 parameter.
    EXPECT_EQ (plain ("on_3"), 0.0f);
    EXPECT_EQ (p.presetName(), "INIT");

    {
        // A scope in which nothing changes adds no step.
        KelvaneProcessor::ScopedAction nothingChanges (p);
    }
    EXPECT_EQ (p.undoStack.size(), 0u);
}

TEST_F (Undo, UiEditsAreStepsAndApplyRepublishesTheTables)
{
    p.setModBipolar (1, "mix", true);
    EXPECT_TRUE (p.combRefs[1].lfoBipolar[7].load());
    std::array<float, 48> levels;
    levels.fill (0.25f);
    p.setVoicing (0, levels);
    EXPECT_FLOAT_EQ (p.combParamsWith (0, -1, -1).voicing[10], 0.25f);
    EXPECT_EQ (steps(), 2u);

    p.undo();
    EXPECT_FLOAT_EQ (p.combParamsWith (0, -1, -1).voicing[10], 1.0f) << "voicing republished";
    p.undo();
    EXPECT_FALSE (p.combRefs[1].lfoBipolar[7].load()) << "polarity republished";

    // Toggling one polarity twice inside the window leaves one step equal to the current state.
    p.uiState().setProperty ("modBip_freq", false, nullptr);
    now += 1.0;
    p.setModBipolar (0, "freq", true);
    now += 0.2;
    p.setModBipolar (0, "freq", false);
    EXPECT_EQ (steps(), 1u);
    EXPECT_TRUE (KelvaneProcessor::sameState (p.undoStack.back(), p.capture()));
}

TEST_F (Undo, DrawingGestureIsOneStep)
{
    // beginLfoEdit opens a drawing gesture, and the three setVoicing calls inside it merge into
    // one step.
    p.beginLfoEdit (0);
    std::array<float, 48> levels;
    for (float v : { 0.1f, 0.2f, 0.3f })
    {
        levels.fill (v);
        p.setVoicing (1, levels);
    }
    // Clearing lfoEditOpen and then flushing closes the gesture and commits the pending snapshot.
    p.lfoEditOpen = false;
    p.flushUndo();
    EXPECT_EQ (steps(), 1u);
    p.undo();
    // voicing_2 belongs to comb index 1 and was absent before the gesture.
    EXPECT_FALSE (p.uiState().hasProperty ("voicing_2"));
}

TEST_F (Undo, RestoringAStateEmptiesTheHistory)
{
    drag ("freq", 300.0f);
    now += 1;
    drag ("freq", 400.0f);
    p.undo();
    ASSERT_FALSE (p.undoStack.empty());
    ASSERT_FALSE (p.redoStack.empty());
    // Bytes that are not a state. The restore refuses them but still clears both stacks and drops
    // the pending snapshot.
    const char junk[] = "not a state";
    p.setStateInformation (junk, sizeof (junk));
    EXPECT_TRUE (p.undoStack.empty());
    EXPECT_TRUE (p.redoStack.empty());
    EXPECT_EQ (p.pendingSnapshot, nullptr);
}

TEST (UndoSnapshots, SameStateComparesValuesAndNonViewPropertiesAsText)
{
    KelvaneProcessor p;
    auto a = p.capture(), b = p.capture();
    // The capture holds 161 parameter values; bypass is not among them.
    EXPECT_EQ (a.params.size(), 161u);
    EXPECT_EQ (a.params.count ("bypass"), 0u);
    EXPECT_TRUE (KelvaneProcessor::sameState (a, b));

    b.ui.setProperty ("lock_mix", "1", nullptr); // text "1" equals bool true
    EXPECT_TRUE (KelvaneProcessor::sameState (a, b));
    b.ui.setProperty ("comb", 2, nullptr);
    // comb is a view property and takes no part in the comparison.
    EXPECT_TRUE (KelvaneProcessor::sameState (a, b));
    b.ui.setProperty ("lock_freq", true, nullptr);
    EXPECT_FALSE (KelvaneProcessor::sameState (a, b));

    auto c = p.capture();
    c.params["freq"] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (KelvaneProcessor::sameState (c, c)) << "NaN equals nothing";
    auto d = p.capture();
    d.ui = {};
    auto e = p.capture();
    e.ui = juce::ValueTree ("UI");
    EXPECT_TRUE (KelvaneProcessor::sameState (d, e)) << "an invalid tree has no properties";
}

namespace
{
// Counts what the host hears of edits that are not parameter values: with the framework's
// format wrappers each one marks the host's session modified.
struct SessionEdits : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notices flagged nonParameterStateChanged are counted; parameter notices are
        // ignored.
        count += details.nonParameterStateChanged ? 1 : 0;
    }
};

// What the host hears after an action, once the message loop has turned.
int sessionEditsAfter (KelvaneProcessor& p, const std::function<void()>& action)
{
    SessionEdits edits;
    p.addListener (&edits);
    action();
    // Delivers the pending asynchronous notice now instead of waiting for the message loop, so the
    // count includes it.
    p.sessionEditNotice.handleUpdateNowIfNeeded();
    p.removeListener (&edits);
    return edits.count;
}
} // namespace

TEST_F (Undo, EveryStepMadeUndoneOrRedoneMarksTheHostSessionOnce)
{
    std::array<float, 48> levels;
    levels.fill (0.4f);
    struct Case
    {
        const char* what;
        std::function<void()> action;
        int edits;
    };
    const Case cases[] = {
        { "knob drag", [&] { drag ("freq", 700.0f); }, 1 },
        { "polarity",
          [&]
          {
              now += 1;
              p.setModBipolar (2, "mix", true);
          },
          1 },
        { "voicing", [&] { p.setVoicing (0, levels); }, 1 },
        { "lock",
          [&]
          {
              p.checkpoint ("lock:freq");
              p.uiState().setProperty ("lock_freq", true, nullptr);
              p.flushUndo();
          },
          1 },
        { "LFO shape",
          [&]
          {
              auto shape = kv::LfoShape::defaultShape();
              shape.points[0].y = 0.9f;
              p.setLfoShape (1, shape);
          },
          1 },
        { "factory preset, many parameters", [&] { p.loadFactoryPreset (3); }, 1 },
        { "undo", [&] { p.undo(); }, 1 },
        { "redo", [&] { p.redo(); }, 1 },
        { "a drag that changes nothing",
          [&]
          {
              now += 1;
              drag ("freq", plain ("freq"));
          },
          0 },
        { "host automation", [&] { p.apvts.getParameter ("mix")->setValueNotifyingHost (0.2f); }, 0 },
        { "undo with nothing left",
          [&]
          {
              while (p.undo())
              {
              }
          },
          1 }, // the run of undos is heard once
        { "another undo with nothing left", [&] { p.undo(); }, 0 },
    };
    // The cases run in order on one processor, so the undo and redo cases act on the steps made by
    // the cases before them.
    for (const auto& c : cases)
        EXPECT_EQ (sessionEditsAfter (p, c.action), c.edits) << c.what;
}

TEST_F (Undo, RestoringAHostStateCancelsAPendingSessionEdit)
{
    // A block saved before the drag, used below as the host's restore.
    const auto saved = [this]
    {
        juce::MemoryBlock b;
        p.getStateInformation (b);
        return b;
    }();
    EXPECT_EQ (sessionEditsAfter (p,
                                  [&]
                                  {
                                      drag ("freq", 900.0f);
                                      p.setStateInformation (saved.getData(), (int) saved.getSize());
                                  }),
               0)
        << "the host's restore replaced the edit before the host heard of it";
}

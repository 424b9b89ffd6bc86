// The value fields, bound to a real processor's BEND and SPIRAL: drags are single
// gestures (one undo step each), with the dead zone around 0, fine dragging with Shift,
// double-click to 0, and safe re-binding.

#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/CrtValue.h"
#include "ui/look/Palette.h"

namespace
{
// Counts begin and end notifications; value changes are ignored. The ternary picks which counter
// to increment.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};

// The field is labelled "BEND" but is bound to either parameter; its label only affects the text.
struct ValueField : ::testing::Test
{
    KelvaneProcessor processor;
    // Looked up by ID before SetUp runs; SetUp asserts both exist before anything uses them.
    juce::RangedAudioParameter* bend = processor.apvts.getParameter ("bend");
    juce::RangedAudioParameter* shift = processor.apvts.getParameter ("shift");
    kvui::CrtValue field { "BEND" };
    GestureCounter bendGestures, shiftGestures;

    void SetUp() override
    {
        ASSERT_NE (bend, nullptr);
        ASSERT_NE (shift, nullptr);
        // The listeners are removed in TearDown while processor and field, destroyed later in
        // reverse declaration order, still exist.
        bend->addListener (&bendGestures);
        shift->addListener (&shiftGestures);
        field.setSize (66, 16);
    }

    void TearDown() override
    {
        bend->removeListener (&bendGestures);
        shift->removeListener (&shiftGestures);
    }

    // set goes through the parameter's range and notifies the host, as an outside change would;
    // get maps the normalised value back to the range.
    static void set (juce::RangedAudioParameter* p, float v) { p->setValueNotifyingHost (p->convertTo0to1 (v)); }
    static float get (juce::RangedAudioParameter* p) { return p->convertFrom0to1 (p->getValue()); }
    size_t undoSteps() const { return processor.undoStack.size(); }
};
} // namespace

TEST_F (ValueField, BindingShowsTheParameterAndFollowsIt)
{
    set (bend, 0.25f);
    field.setParameter (bend);
    EXPECT_EQ (field.parameter, bend);
    EXPECT_NEAR (field.value, 0.25f, 1e-6f);
    EXPECT_EQ (kvui::crtValueText (field.label, field.value), "BEND +25");

    // A change from elsewhere (host, undo) reaches the field on the message thread.
    set (bend, -0.5f);
    // Changed from outside with no pointer involved, so no gesture may begin.
    EXPECT_NEAR (field.value, -0.5f, 1e-6f);
    EXPECT_EQ (bendGestures.begins, 0);
}

TEST_F (ValueField, ADragIsOneGestureAndOneUndoStep)
{
    field.setParameter (bend);
    const auto before = undoSteps();

    uitest::Gesture g (field);
    g.down ({ 30, 8 });
    EXPECT_TRUE (field.dragging);
    // The comment gives 200 units for the range of 2, so each unit up adds 0.01. Only vertical
    // movement counts: x wanders from 31 to 29 without effect.
    g.drag ({ 31, -2 }); // 10 up: +0.1 (200 units cross the range of 2)
    g.drag ({ 29, -42 }); // 40 more: +0.5
    EXPECT_NEAR (get (bend), 0.5f, 1e-5f);
    g.up();

    EXPECT_FALSE (field.dragging);
    EXPECT_EQ (bendGestures.begins, 1);
    EXPECT_EQ (bendGestures.ends, 1);
    // The whole drag, however many moves, adds exactly one undo step.
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_NEAR (field.value, 0.5f, 1e-5f);
}

TEST_F (ValueField, DeadZoneStopsOnZeroThenDragsOnSmoothly)
{
    set (bend, 0.1f);
    field.setParameter (bend);

    // Downward steps from 0.1: the value sent is 0 while |running value| < 0.015.
    const struct
    {
        // Steps run from 0.1: 4.5 down gives 0.055, and 4.2 more gives 0.013, inside ±0.015, so 0
        // is sent. The running value keeps moving underneath, so -0.022 follows without a jump.
        float down, running, sent;
    } steps[] = { { 4.5f, 0.055f, 0.055f }, { 4.2f, 0.013f, 0.0f },     { 2.0f, -0.007f, 0.0f },
                  { 0.5f, -0.012f, 0.0f },  { 1.0f, -0.022f, -0.022f }, { 3.0f, -0.052f, -0.052f } };

    uitest::Gesture g (field);
    float y = 8.0f;
    g.down ({ 30, y });
    for (const auto& s : steps)
    {
        y += s.down;
        g.drag ({ 30, y });
        EXPECT_NEAR (field.dragValue, s.running, 1e-4f) << "after " << s.down;
        EXPECT_NEAR (get (bend), s.sent, 1e-4f) << "after " << s.down;
        if (s.sent == 0.0f)
        {
            // Compared with == so a value that is merely close to 0 fails.
            EXPECT_EQ (bend->getValue(), bend->convertTo0to1 (0.0f)); // exactly 0, not nearly
        }
    }
    g.up();
    EXPECT_EQ (bendGestures.begins, 1);
}

TEST_F (ValueField, ShiftDragsTenTimesFinerAndReleasingItContinues)
{
    field.setParameter (bend);
    // With Shift, 50 units up add 0.05, which is 0.001 per unit.
    uitest::Gesture g (field, uitest::withLeft (juce::ModifierKeys::shiftModifier));
    g.down ({ 30, 8 });
    g.drag ({ 30, -42 }); // 50 up with Shift: +0.05
    EXPECT_NEAR (get (bend), 0.05f, 1e-5f);

    // Dropping Shift mid-drag continues from 0.05 with no jump: 10 units at 0.01 give 0.15.
    g.mods = uitest::leftButton;
    g.drag ({ 30, -52 }); // 10 more without: +0.1
    EXPECT_NEAR (get (bend), 0.15f, 1e-5f);
    g.up();
    EXPECT_EQ (bendGestures.begins, 1);
    EXPECT_EQ (bendGestures.ends, 1);
}

TEST_F (ValueField, DragStopsAtTheRangeEnds)
{
    field.setParameter (bend);
    uitest::Gesture g (field);
    g.down ({ 30, 8 });
    // 500 units up would be +5; the value clamps at 1.
    g.drag ({ 30, -492 }); // far beyond the top
    EXPECT_FLOAT_EQ (get (bend), 1.0f);
    // 20 units back down from the clamp give 0.8; an unclamped running value would still be above
    // 1 here.
    g.drag ({ 30, -472 }); // the way back starts at the end, not from a hidden overshoot
    EXPECT_NEAR (get (bend), 0.8f, 1e-5f);
    g.drag ({ 30, 1000 });
    EXPECT_FLOAT_EQ (get (bend), -1.0f);
    g.up();
}

TEST_F (ValueField, CtrlClickAndRightClickStartNoGesture)
{
    field.setParameter (bend);
    // The loop covers two inputs, a Ctrl+left press and a right-button press. For both, the drag
    // and release must leave bend at its untouched 0.
    for (const auto mods : { uitest::withLeft (juce::ModifierKeys::ctrlModifier), uitest::rightButton })
    {
        uitest::Gesture g (field, mods);
        g.down ({ 30, 8 });
        EXPECT_FALSE (field.dragging);
        g.drag ({ 30, -92 });
        g.up();
    }
    EXPECT_EQ (bendGestures.begins, 0);
    EXPECT_EQ (bendGestures.ends, 0);
    EXPECT_EQ (get (bend), 0.0f);
}

TEST_F (ValueField, DoubleClickSetsZeroAsOneStep)
{
    set (bend, 0.6f);
    field.setParameter (bend);
    const auto before = undoSteps();

    // Of the clicks and the double-click, only the reset to 0 records an undo step, and the
    // gestures it opens are all closed.
    uitest::Gesture (field).doubleClick ({ 30, 8 });

    EXPECT_EQ (get (bend), 0.0f);
    EXPECT_EQ (undoSteps(), before + 1); // the two clicks around it changed nothing
    EXPECT_EQ (bendGestures.begins, bendGestures.ends);
    EXPECT_NEAR (field.value, 0.0f, 1e-6f);
}

TEST_F (ValueField, RebindingToTheSameParameterDoesNothing)
{
    field.setParameter (bend);
    const auto* attachment = field.attachment.get();
    // A value no parameter holds shows whether a fresh attachment overwrote it.
    field.value = 42.0f; // would be overwritten by a new attachment's first update

    field.setParameter (bend);
    EXPECT_EQ (field.attachment.get(), attachment);
    EXPECT_EQ (field.value, 42.0f);
}

TEST_F (ValueField, UnboundFieldIgnoresTheMouse)
{
    // Never bound, and unbound again after binding.
    for (const bool bindFirst : { false, true })
    {
        // Unbinding must clear both the parameter pointer and the attachment.
        if (bindFirst)
        {
            field.setParameter (bend);
            field.setParameter (nullptr);
            EXPECT_EQ (field.parameter, nullptr);
            EXPECT_EQ (field.attachment, nullptr);
        }
        uitest::Gesture g (field);
        g.down ({ 30, 8 });
        g.drag ({ 30, -92 });
        g.up();
        uitest::Gesture (field).doubleClick ({ 30, 8 });
        EXPECT_FALSE (field.dragging);
    }
    EXPECT_EQ (bendGestures.begins, 0);
    EXPECT_EQ (get (bend), 0.0f);
}

TEST_F (ValueField, RebindingMidDragClosesTheOldGesture)
{
    set (shift, -0.3f);
    field.setParameter (bend);
    uitest::Gesture g (field);
    g.down ({ 30, 8 });
    // 10 units up bring bend to 0.1 before the switch; that value must survive the rest of the
    // drag.
    g.drag ({ 30, -2 });
    EXPECT_EQ (bendGestures.begins, 1);

    // The editor shows another comb while the button is still down.
    field.setParameter (shift);
    // The rebind ends bend's open gesture and drops the drag; the field then shows shift's value.
    EXPECT_EQ (bendGestures.ends, 1);
    EXPECT_FALSE (field.dragging);
    EXPECT_NEAR (field.value, -0.3f, 1e-6f);

    // The rest of that drag touches neither parameter.
    g.drag ({ 30, -50 });
    g.up();
    EXPECT_NEAR (get (bend), 0.1f, 1e-5f);
    EXPECT_NEAR (get (shift), -0.3f, 1e-6f);
    EXPECT_EQ (shiftGestures.begins, 0);
    EXPECT_EQ (shiftGestures.ends, 0);
}

TEST_F (ValueField, DestroyingMidDragClosesTheGesture)
{
    {
        kvui::CrtValue transient ("SPIRAL");
        transient.setParameter (shift);
        // The press opens a gesture on shift; the field's destructor must close it.
        uitest::Gesture (transient).down ({ 30, 8 });
    }
    EXPECT_EQ (shiftGestures.begins, 1);
    EXPECT_EQ (shiftGestures.ends, 1);
}

// Rounding is to hundredths with ties to even: 0.125 gives 12 and 0.375 gives 38. Values that
// round to 0 show no sign, and NaN shows "--".
TEST (CrtValueText, HundredthsWithSignAndEvenTies)
{
    const struct
    {
        const char* label;
        float value;
        const char* text;
    } table[] = {
        { "BEND", 0.25f, "BEND +25" },
        { "SPIRAL", -1.0f, "SPIRAL -100" },
        { "BEND", 0.0f, "BEND 0" },
        { "BEND", -0.004f, "BEND 0" },
        { "BEND", 0.004f, "BEND 0" },
        { "BEND", 0.125f, "BEND +12" },
        { "BEND", 0.375f, "BEND +38" },
        { "BEND", -0.125f, "BEND -12" },
        { "BEND", 1.0f, "BEND +100" },
        // Rounded from the float's exact value: 0.295f is 0.29499999..., so 29, not 30;
        // 0.015f is 0.01499999..., so 1.
        { "BEND", 0.295f, "BEND +29" },
        { "BEND", 0.015f, "BEND +1" },
    };

    for (const auto& row : table)
        EXPECT_EQ (kvui::crtValueText (row.label, row.value), juce::String (row.text)) << row.value;

    EXPECT_EQ (kvui::crtValueText ("BEND", std::numeric_limits<float>::quiet_NaN()), "BEND --");
}

TEST (CrtValuePaint, OutlineFillAndTextFollowState)
{
    // Fill and outline are alpha levels: the fill is 0 unless the pointer is over the field or a
    // drag is active, and the outline firms from 56 to 128 away from 0.
    const struct
    {
        float value;
        bool over, dragging;
        int fill, outline;
        bool bright;
    } table[] = {
        { 0.0f, false, false, 0, 56, false }, // idle at 0: faint
        { 0.25f, false, false, 0, 128, false }, // idle away from 0: firmer outline
        { 0.0f, true, false, 38, 204, true }, // under the pointer
        { 0.0f, true, true, 77, 204, true }, // dragging under the pointer
        { 0.25f, false, true, 77, 204, true }, // dragging, pointer gone off the field
    };

    for (const float scale : { 1.0f, 2.0f })
        for (const auto& row : table)
        {
            SCOPED_TRACE (juce::String (scale) + " " + juce::String (row.value) + (row.over ? " over" : "")
                          + (row.dragging ? " dragging" : ""));
            juce::Image img (juce::Image::ARGB, (int) (66 * scale), (int) (16 * scale), true);
            {
                juce::Graphics g (img);
                g.addTransform (juce::AffineTransform::scale (scale));
                kvui::drawCrtValue (g, 66, 16, kvui::crtValueText ("BEND", row.value), row.value, row.over,
                                    row.dragging);
            }
            EXPECT_NEAR (uitest::pixelAt (img, scale, 2.5f, 8.0f).getAlpha(), row.fill, 2);
            // The first pixel column: the outline, over half a pixel of fill at scale 1.
            const float o = (float) row.outline / 255.0f, f = (float) row.fill / 255.0f;
            // At scale 1 the inset fill covers half of the first pixel column under the outline;
            // at scale 2 none of it does.
            const float fillShare = scale > 1.5f ? 0.0f : 0.5f;
            EXPECT_NEAR (uitest::pixelAt (img, scale, 0.25f, 8.0f).getAlpha(),
                         255.0f * (o + (1.0f - o) * f * fillShare), 2.0f);

            // Text as it shows on black: bright text is whiter than phosphor's own red.
            int red = 0;
            // Scans the text area in half-unit steps and keeps the highest red channel.
            for (float y = 3.0f; y < 13.0f; y += 0.5f)
                for (float x = 8.0f; x < 58.0f; x += 0.5f)
                    red = juce::jmax (red, (int) uitest::pixelAt (img, scale, x, y).getPixelARGB().getRed());
            if (row.bright)
                EXPECT_GT (red, 190);
            else
                EXPECT_LT (red, 160);
        }
}

TEST_F (ValueField, PaintsTheDragStateFromTheWidget)
{
    field.setParameter (bend);
    // While idle the widget paints no fill. A press alone is enough for the dragging fill of 77.
    EXPECT_EQ (uitest::pixelAt (uitest::paintAt (field, 1.0f), 1.0f, 2.5f, 8.0f).getAlpha(), 0);
    uitest::Gesture g (field);
    g.down ({ 30, 8 });
    EXPECT_NEAR (uitest::pixelAt (uitest::paintAt (field, 2.0f), 2.0f, 2.5f, 8.0f).getAlpha(), 77, 2);
    g.up();
}

// The knob with modulation rings, bound to a real processor's parameters and driven with
// synthetic mouse events: layout, the hit rule that splits the dial between slider and
// rings, depth drags, the modulation menu, jack drops, texts and a few painted pixels.

#include "tests/processor/ProcessorFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WidgetTestSupport.h"

#include "ui/controls/CombKnob.h"
#include "ui/look/CombLook.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <limits>

namespace
{
using kvui::CombKnob;
using uitest::plainValue;
using uitest::setPlain;

// Rotary angles here are multiples of pi: the dial sweeps 1.6 pi starting at 1.2 pi, as the
// slider's rotary parameters are checked to do below.
constexpr float pi = juce::MathConstants<float>::pi;

// Counts menu openings instead of showing a menu window.
struct ProbeKnob : CombKnob
{
    using CombKnob::CombKnob;
    void showModMenu() override { ++menus; }
    // Number of showModMenu calls so far; tests compare it before and after a press to see whether
    // a menu would have opened.
    int menus = 0;
};

// Point at a proportion of the dial's sweep, with the angle measured clockwise from straight up
// (screen y grows downward), matching the slider's 1.2 pi..2.8 pi range. For example, proportion
// 0.5 gives 2 pi, the point radius straight above the centre; proportion 0 gives 1.2 pi, down and
// to the left.
juce::Point<float> onCircle (juce::Point<float> c, float radius, float proportion)
{
    const float a = 1.2f * pi + 1.6f * pi * proportion;
    return c + juce::Point<float> (radius * std::sin (a), -radius * std::cos (a));
}

// Drag source carrying only a description, with no source component and a default position; the
// knob's drag-and-drop handlers below are driven by this text alone.
juce::DragAndDropTarget::SourceDetails jack (const char* description)
{
    return { juce::var (description), nullptr, {} };
}

class CombKnobTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        // 96 x 146 is the comb-row size in the layout table: dial top 20, diameter 76 and slider
        // at (10, 20, 76, 76). The slider-local centre used by the hit tests below is therefore
        // (38, 38).
        knob.setSize (96, 146);
        knob.setVisible (true);
        // Binds the slider to the processor's "freq" parameter, so the slider's value text comes
        // from it ("440 Hz" in the turning test); the painting test drops it to set its own range.
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (p.apvts, "freq", knob.slider);
        // Both rings start bound. A test unbinds a slot by setting its depth to nullptr, which
        // removes its menu section, its jack interest and its claim on the dial's outer band.
        knob.slots[CombKnob::lfoSlot].depth = &lfo;
        knob.slots[CombKnob::envSlot].depth = &env;
    }

    // Detaches the slider from the parameter while the processor still exists; resetting is
    // harmless when a test already dropped it.
    void TearDown() override { attachment.reset(); }

    // The id must name a parameter of the processor's tree state, since the returned pointer is
    // dereferenced without a check.
    juce::RangedAudioParameter& param (const char* id) { return *p.apvts.getParameter (id); }

    // A press on the knob's own area (the rings' band), as the framework delivers it.
    void pressAt (juce::Point<float> pos, juce::ModifierKeys mods = uitest::leftButton)
    {
        // Calls the knob's handler directly with an event on the knob itself, so the press reaches
        // the knob even at points the slider's hit test would claim.
        knob.mouseDown (uitest::mouseEvent (knob, pos, mods, pos));
    }

    // Geometry comes from the knob's own layout, so the distances used below follow whatever size
    // SetUp gives it.
    juce::Point<float> centre() const { return knob.layout().centre; }
    float radius() const { return knob.layout().radius; }

    // Initialised with the fixture's members, before SetUp runs, so p must already hold its tree
    // state at construction. These are the LFO and ENV depth parameters the two slots point at.
    juce::RangedAudioParameter& lfo = param ("mod_freq");
    juce::RangedAudioParameter& env = param ("env_freq");
    // The last argument turns the lock button on, as in the layout table's comb row.
    ProbeKnob knob { "FREQ", kvui::phosphor, false, true };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
} // namespace

//==============================================================================
TEST (CombKnobLayout, PlacesTheDialSliderAndLockFromSizeAndFlags)
{
    // Each row gives a size, a name, the value-line and lock flags, and the expected dial top,
    // diameter, slider bounds and lock bounds. The top is 20 when a name or the value line keeps
    // the strip, and 0 otherwise. The slider x is (w - diameter) / 2 truncated, e.g. (97 - 77) / 2
    // = 10. The 38 x 32 lock sits at x = (w - 38) / 2 and y = top + diameter + 18, e.g. 20 + 76 +
    // 18 = 114.
    const struct
    {
        int w, h;
        const char* name;
        bool showValue, lock;
        float top, diameter;
        juce::Rectangle<int> slider, lockBounds;
    } table[] = {
        { 96, 146, "FREQ", true, true, 20, 76, { 10, 20, 76, 76 }, { 29, 114, 38, 32 } }, // comb row
        { 96, 116, "", true, false, 20, 82, { 7, 20, 82, 82 }, {} }, // OUTPUT
        { 48, 70, "AMOUNT", true, false, 20, 34, { 7, 20, 34, 34 }, {} }, // disperser
        { 60, 44, "", false, false, 0, 42, { 9, 0, 42, 42 }, {} }, // LFO rate
        { 44, 46, "", false, false, 0, 30, { 7, 0, 30, 30 }, {} }, // envelope
        { 44, 46, "A", false, false, 20, 24, { 10, 20, 24, 24 }, {} }, // a name keeps the strip
        { 97, 147, "X", true, true, 20, 77, { 10, 20, 77, 77 }, { 29, 115, 38, 32 } }, // odd sizes
        { 10, 10, "TINY", true, true, 20, 0, { 5, 20, 0, 0 }, { -14, 38, 38, 32 } }, // too small: no dial
        { 0, 0, "", false, false, 0, 0, { 0, 0, 0, 0 }, {} },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.w) + " x " + juce::String (row.h) + " " + row.name);
        // Built fresh for each row; the fourth constructor argument is the lock flag.
        CombKnob k (row.name, kvui::phosphor, false, row.lock);
        k.setShowValue (row.showValue);
        // setShowValue comes before setSize, so the resize lays out with the flag already in
        // place.
        k.setSize (row.w, row.h);

        const auto l = k.layout();
        EXPECT_FLOAT_EQ (l.top, row.top);
        EXPECT_FLOAT_EQ (l.diameter, row.diameter);
        // The dial is centred on the width and sits half its diameter below the top, e.g. at (48,
        // 20 + 38 = 58) for the comb row.
        EXPECT_FLOAT_EQ (l.centre.x, (float) row.w * 0.5f);
        EXPECT_FLOAT_EQ (l.centre.y, row.top + row.diameter * 0.5f);
        EXPECT_EQ (k.slider.getBounds(), row.slider);
        EXPECT_EQ (k.lockButton.isVisible(), row.lock);
        // Without the lock flag the button is neither shown nor a child of the knob, so its bounds
        // are checked only when it is.
        EXPECT_EQ (k.lockButton.getParentComponent() == &k, row.lock);
        if (row.lock)
        {
            EXPECT_EQ (k.lockButton.getBounds(), row.lockBounds);
        }
    }
}

TEST (CombKnobLayout, SliderTurnsAsARotaryWithoutTextBoxAndLockHasItsTooltip)
{
    CombKnob k ("DAMPING", kvui::phosphor, false, true);
    EXPECT_EQ (k.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (k.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    // This is the same 1.2 pi..2.8 pi sweep that onCircle uses to place the painted-pixel probes.
    EXPECT_FLOAT_EQ (k.slider.getRotaryParameters().startAngleRadians, 1.2f * pi);
    EXPECT_FLOAT_EQ (k.slider.getRotaryParameters().endAngleRadians, 2.8f * pi);
    EXPECT_TRUE (k.slider.getRotaryParameters().stopAtEnd);
    EXPECT_EQ (k.slider.getMouseDragSensitivity(), 220);
    EXPECT_FALSE (k.slider.getVelocityBasedMode());
    // Alpha 0 keeps the slider from painting itself while it still takes mouse input.
    EXPECT_FLOAT_EQ (k.slider.getAlpha(), 0.0f);
    EXPECT_EQ (k.lockButton.getTooltip(), "Lock: GENERATE leaves damping as it is.");
    EXPECT_EQ (&k.lockButton.getLookAndFeel(), &kvui::lockLook());
}

//==============================================================================
TEST_F (CombKnobTest, WithoutDepthTheWholeDialTurnsAndTheNameStripDoesNothing)
{
    // Count gesture begins and ends on each depth parameter for the rest of the test.
    uitest::GestureCounter lfoGestures (lfo), envGestures (env);

    // The outer band of the dial belongs to the slider.
    const auto band = centre() + juce::Point<float> (0.95f * radius(), 0.0f);
    // With both depths at their defaults no ring is live, so even 0.95 R from the centre the knob
    // hands the point to the slider.
    EXPECT_EQ (knob.getComponentAt (band), &knob.slider);

    uitest::Gesture g (knob);
    // (48, 8) lies in the 20 px name strip above the dial. The upward drag from there must neither
    // start a ring drag nor move any depth.
    g.down ({ 48.0f, 8.0f });
    g.drag ({ 48.0f, -60.0f });
    g.up();
    EXPECT_EQ (knob.getDragSlot(), -1);
    EXPECT_EQ (lfoGestures.begins + envGestures.begins, 0);
    EXPECT_FLOAT_EQ (plainValue (lfo), 0.0f);
}

TEST_F (CombKnobTest, ARingGivesTheOuterBandToTheKnob)
{
    // Slider 76 wide: the band starts beyond 0.84 x 38 = 31.92 from its centre.
    const struct
    {
        // Each row gives the depths to set, a distance from the slider's centre along each axis,
        // and whether the slider claims that point.
        float lfoDepth, envDepth;
        int dx;
        bool sliderTakesIt;
    } table[] = {
        { 0.5f, 0.0f, 31, true }, { 0.5f, 0.0f, 32, false }, { 0.0f, -0.2f, 32, false },
        { 0.0f, 0.0f, 32, true }, { 0.0f, 0.0f, 37, true },  { 0.3f, 0.3f, 0, true },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.lfoDepth) + " / " + juce::String (row.envDepth) + " at "
                      + juce::String (row.dx));
        setPlain (lfo, row.lfoDepth);
        setPlain (env, row.envDepth);
        // Any non-zero depth, negative included, gives points 32 or more from the centre (38, 38)
        // to the knob. A point 31 away, or the centre itself, stays with the slider. With both
        // depths at zero, even a point 37 away stays with it.
        EXPECT_EQ (knob.slider.hitTest (38 + row.dx, 38), row.sliderTakesIt);
        // The same distance straight up must give the same answer, so the rule goes by radius, not
        // by axis.
        EXPECT_EQ (knob.slider.hitTest (38, 38 - row.dx), row.sliderTakesIt);

        // Adding the slider's position (10, 20) turns the slider-local point into knob
        // coordinates, e.g. dx 32 gives (80, 58), so the knob's own child lookup must agree with
        // hitTest.
        const auto onKnob = knob.slider.getPosition().toFloat() + juce::Point<float> (38.0f + (float) row.dx, 38.0f);
        EXPECT_EQ (knob.getComponentAt (onKnob) == &knob.slider, row.sliderTakesIt);
    }

    // With no depth parameter at all nothing passes through either.
    knob.slots[CombKnob::lfoSlot].depth = nullptr;
    knob.slots[CombKnob::envSlot].depth = nullptr;
    // 75 is 37 from the centre, inside the band a ring would otherwise take.
    EXPECT_TRUE (knob.slider.hitTest (38 + 37, 38));
}

TEST_F (CombKnobTest, APressPicksTheRingByDepthAndDistance)
{
    // One ulp beyond the boundary at 1.085 R, so that the distance is at least 1.085 R.
    const float boundary = 1.085f * radius();
    // 1.085 R separates the inner LFO band from the outer ENV band when both rings are live.
    float x = centre().x + boundary;
    // Adding the boundary to the centre's x can round down and leave the difference just short of
    // it. Stepping x up one float at a time until the difference reaches the boundary makes the
    // first row test the boundary itself.
    while (x - centre().x < boundary)
        x = std::nextafter (x, 1000.0f);

    const struct
    {
        // The distance is measured rightward from the centre; slot is the drag slot expected while
        // the button is held.
        float lfoDepth, envDepth, distance;
        int slot;
    } table[] = {
        { 0.4f, 0.3f, x - centre().x, CombKnob::envSlot },
        { 0.4f, 0.3f, boundary - 0.01f, CombKnob::lfoSlot },
        { 0.4f, 0.3f, 1.3f * radius(), CombKnob::envSlot },
        { 0.4f, 0.0f, 1.3f * radius(), CombKnob::lfoSlot }, // only one ring: that ring, wherever
        { 0.0f, -0.3f, 0.9f * radius(), CombKnob::envSlot },
        { 0.0f, 0.0f, 1.0f * radius(), -1 }, // no ring: no drag
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.lfoDepth) + " / " + juce::String (row.envDepth) + " at "
                      + juce::String (row.distance));
        setPlain (lfo, row.lfoDepth);
        setPlain (env, row.envDepth);
        uitest::GestureCounter lfoGestures (lfo), envGestures (env);

        uitest::Gesture g (knob);
        g.down (centre() + juce::Point<float> (row.distance, 0.0f));
        // With both rings live, distances below 1.085 R pick LFO and distances at or beyond it
        // pick ENV. A single live ring is picked at any distance, even 0.9 R inside the dial. With
        // no live ring, no slot is picked.
        EXPECT_EQ (knob.getDragSlot(), row.slot);
        g.up();
        EXPECT_EQ (knob.getDragSlot(), -1);
        // A press on a ring opens exactly one gesture on that ring's parameter and the release
        // closes it; the other parameter sees none.
        EXPECT_EQ (lfoGestures.begins, row.slot == CombKnob::lfoSlot ? 1 : 0);
        EXPECT_EQ (envGestures.begins, row.slot == CombKnob::envSlot ? 1 : 0);
        EXPECT_EQ (lfoGestures.ends, lfoGestures.begins);
        EXPECT_EQ (envGestures.ends, envGestures.begins);
    }
}

TEST_F (CombKnobTest, DraggingARingSetsItsDepthInOneGesture)
{
    const struct
    {
        // start is the LFO depth before the drag; expected is the depth after release.
        float start;
        std::vector<float> path; // vertical offsets from the press
        float expected;
    } table[] = {
        { 0.3f, { -80.0f }, 0.8f }, // 160 px up adds one whole depth
        { 0.3f, { -40.0f, -80.0f, -200.0f }, 1.0f }, // stops at 1
        { 0.3f, { 100.0f, 400.0f }, -1.0f }, // and at -1
        { -0.5f, { -40.4f }, -0.25f }, // rounded to whole pixels
        { 0.5f, { -30.0f, 0.0f }, 0.5f }, // back where it started
    };

    // Each drag far apart in time, so that none joins the previous one's undo step.
    double now = 0.0;
    // Drags are grouped into undo steps by this clock, so the test supplies its own clock and
    // steps it 10 s for each row.
    p.undoClock = [&now] { return now; };

    for (const auto& row : table)
    {
        now += 10.0;
        setPlain (lfo, row.start);
        setPlain (env, 0.0f);
        uitest::GestureCounter gestures (lfo);
        // Undo stack size before the drag. A drag adds one step when it changed the depth, and
        // none when it ends where it began, as in the last row.
        const auto undoSteps = p.undoStack.size();

        uitest::Gesture g (knob);
        // 1.2 R is beyond the 1.085 R boundary, but with ENV at 0 the LFO ring is the only live
        // one and takes the press anyway.
        const auto from = centre() + juce::Point<float> (1.2f * radius(), 0.0f);
        g.down (from);
        // Each offset is taken from the press point, not from the previous drag, so only the last
        // one decides. For example, -200 px gives 0.3 + 200 / 160 = 1.55, stopped at 1; -40.4
        // rounds to -40, a quarter depth, taking -0.5 to -0.25.
        for (float dy : row.path)
            g.drag (from + juce::Point<float> (0.0f, dy));
        // While dragging, the value tag shows the current depth as depthTagText formats it,
        // unipolar here because no polarity getter is set.
        EXPECT_EQ (knob.valueTagText(), CombKnob::depthTagText (CombKnob::lfoSlot, plainValue (lfo), false));
        g.up();

        // The tolerance allows for the float steps of 1/160 depth per pixel.
        EXPECT_NEAR (plainValue (lfo), row.expected, 1.0e-5f);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (p.undoStack.size(), undoSteps + (row.expected != row.start ? 1u : 0u));
        // The tag is cleared once the drag ends.
        EXPECT_TRUE (knob.valueTagText().isEmpty());
    }
}

TEST_F (CombKnobTest, ADepthDragStaysOnTheParameterItBeganOn)
{
    setPlain (lfo, 0.2f);
    auto& other = param ("mod_feedback");
    setPlain (other, 0.6f);
    uitest::GestureCounter first (lfo), second (other);

    uitest::Gesture g (knob);
    const auto from = centre() + juce::Point<float> (1.2f * radius(), 0.0f);
    g.down (from);
    knob.slots[CombKnob::lfoSlot].depth = &other; // the editor shows another comb meanwhile
    // 16 px up is 16 / 160 = 0.1, taking the parameter the drag began on from 0.2 to 0.3, which
    // the tag already shows.
    g.drag (from + juce::Point<float> (0.0f, -16.0f));
    EXPECT_EQ (knob.valueTagText(), "LFO +30 %");
    g.up();

    EXPECT_NEAR (plainValue (lfo), 0.3f, 1.0e-5f);
    // The parameter bound during the drag keeps its value and sees no gesture at all.
    EXPECT_FLOAT_EQ (plainValue (other), 0.6f);
    EXPECT_EQ (first.begins, 1);
    EXPECT_EQ (first.ends, 1);
    EXPECT_EQ (second.begins + second.ends, 0);
}

TEST_F (CombKnobTest, AGestureLeftOpenIsClosedByTheNextPressOrTheKnobsEnd)
{
    setPlain (lfo, 0.2f);
    uitest::GestureCounter gestures (lfo);
    const auto from = centre() + juce::Point<float> (1.2f * radius(), 0.0f);

    pressAt (from);
    // The second press closes the first press's gesture before opening its own: two begins, one
    // end.
    pressAt (from); // no release in between
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 1);

    {
        // A second knob on the same LFO parameter opens a third gesture, and destroying it at the
        // end of this block closes that gesture.
        CombKnob other ("FREQ", kvui::phosphor, false, true);
        other.setSize (96, 146);
        other.slots[CombKnob::lfoSlot].depth = &lfo;
        other.mouseDown (uitest::mouseEvent (other, from, uitest::leftButton, from));
    }
    EXPECT_EQ (gestures.begins, 3);
    EXPECT_EQ (gestures.ends, 2);

    // The fixture knob's own open gesture is closed only by its release.
    knob.mouseUp (uitest::mouseEvent (knob, from));
    EXPECT_EQ (gestures.ends, 3);
}

TEST_F (CombKnobTest, ShiftOptionClickFlipsTheLfoPolarityOnly)
{
    const auto shiftAlt = uitest::withLeft (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    std::vector<bool> written;
    bool stored = false;
    uitest::GestureCounter lfoGestures (lfo), envGestures (env);

    // The ENV ring has no polarity setter: nothing happens.
    setPlain (lfo, 0.0f);
    setPlain (env, 0.4f);
    // An empty getter and a setter on the LFO slot. The press at 1.2 R picks the ENV ring, the
    // only live one, and the ENV slot has no setter, so nothing is written.
    knob.setModPolarity (
        {}, [&] (bool b) { written.push_back (b); }, CombKnob::lfoSlot);
    pressAt (centre() + juce::Point<float> (1.2f * radius(), 0.0f), shiftAlt);
    EXPECT_TRUE (written.empty());

    // The LFO ring without a getter becomes bipolar.
    setPlain (lfo, 0.4f);
    setPlain (env, 0.0f);
    // Now the LFO ring is picked, and with no getter to read, the click writes true.
    pressAt (centre() + juce::Point<float> (1.2f * radius(), 0.0f), shiftAlt);
    ASSERT_EQ (written.size(), 1u);
    EXPECT_TRUE (written[0]);

    // With a getter it flips what the getter says.
    knob.setModPolarity ([&] { return stored; }, [&] (bool b) { stored = b; }, CombKnob::lfoSlot);
    pressAt (centre() + juce::Point<float> (1.2f * radius(), 0.0f), shiftAlt);
    EXPECT_TRUE (stored);
    pressAt (centre() + juce::Point<float> (1.2f * radius(), 0.0f), shiftAlt);
    EXPECT_FALSE (stored);

    // Polarity clicks never start a depth drag or a gesture on either parameter.
    EXPECT_EQ (knob.getDragSlot(), -1);
    EXPECT_EQ (lfoGestures.begins + envGestures.begins, 0);
}

TEST_F (CombKnobTest, TheRightButtonOpensTheMenuOnKnobAndSliderAlike)
{
    setPlain (lfo, 0.3f);
    // 1.2 R from the centre, with only the LFO ring live.
    const auto band = centre() + juce::Point<float> (1.2f * radius(), 0.0f);

    pressAt (band, uitest::rightButton);
    EXPECT_EQ (knob.menus, 1);

    // The knob listens to the slider's presses too.
    const auto onSlider = juce::Point<float> (38.0f, 38.0f);
    // The event's component is the slider: the knob handles presses that arrive from its slider as
    // well as its own.
    knob.mouseDown (uitest::mouseEvent (knob.slider, onSlider, uitest::rightButton, onSlider));
    EXPECT_EQ (knob.menus, 2);

    // A plain press on the slider turns the knob and leaves the rings alone.
    knob.mouseDown (uitest::mouseEvent (knob.slider, onSlider, uitest::leftButton, onSlider));
    // A left press from the slider turns the value, so no ring is picked.
    EXPECT_EQ (knob.getDragSlot(), -1);

#if ! JUCE_MAC
    // Ctrl is the command key here: it is no menu click.
    pressAt (band, uitest::withLeft (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (knob.menus, 2);
    // Ctrl+left on the band starts an ordinary LFO depth drag; the release below closes its
    // gesture before the next step.
    EXPECT_EQ (knob.getDragSlot(), CombKnob::lfoSlot);
    knob.mouseUp (uitest::mouseEvent (knob, band));
#endif

    // An unbound knob has no menu.
    knob.slots[CombKnob::lfoSlot].depth = nullptr;
    knob.slots[CombKnob::envSlot].depth = nullptr;
    // With no depth parameter bound, a right click opens nothing.
    pressAt (band, uitest::rightButton);
    EXPECT_EQ (knob.menus, 2);
}

TEST_F (CombKnobTest, TheMenuListsEachBoundSlot)
{
    setPlain (lfo, 0.5f);
    setPlain (env, 0.0f);
    // A polarity getter that answers true, so the BIPOLAR item is ticked.
    knob.setModPolarity ([] { return true; }, [] (bool) {}, CombKnob::lfoSlot);

    // Expected properties of each menu item in order; enabled and ticked are checked only for
    // ordinary items.
    struct Item
    {
        int id;
        juce::String text;
        bool enabled, ticked, header, separator;
    };
    // LFO items use ids 1 to 6 and ENV items the same ids plus 10, while headers and the separator
    // have id 0. BIPOLAR (id 6) is listed before REMOVE (id 5), and only the LFO section has it,
    // as only that slot has a polarity setter. ENV's depth is 0, so its INVERT and REMOVE are
    // disabled while its depth choices are not.
    const std::vector<Item> expected = {
        { 0, "LFO > FREQ", true, false, true, false },
        { 1, "25 %", true, false, false, false },
        { 2, "50 %", true, false, false, false },
        { 3, "100 %", true, false, false, false },
        { 4, "INVERT", true, false, false, false },
        { 6, "BIPOLAR  (shift+alt click)", true, true, false, false }, // the Linux key names
        { 5, "REMOVE LFO", true, false, false, false },
        { 0, "", true, false, false, true },
        { 0, "ENV > FREQ", true, false, true, false },
        { 11, "25 %", true, false, false, false },
        { 12, "50 %", true, false, false, false },
        { 13, "100 %", true, false, false, false },
        { 14, "INVERT", false, false, false, false }, // a silent ring cannot be inverted or removed
        { 15, "REMOVE ENV", false, false, false, false },
    };

    const auto menu = knob.buildModMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    size_t i = 0;
    // Walks every item, so an extra item fails the bound check and a missing one fails the count
    // after the loop.
    while (it.next())
    {
        ASSERT_LT (i, expected.size());
        const auto& item = it.getItem();
        const auto& e = expected[i++];
        SCOPED_TRACE (e.text);
        EXPECT_EQ (item.itemID, e.id);
        EXPECT_EQ (item.text, e.text);
        EXPECT_EQ (item.isSectionHeader, e.header);
        EXPECT_EQ (item.isSeparator, e.separator);
        if (! e.header && ! e.separator)
        {
            EXPECT_EQ (item.isEnabled, e.enabled);
            EXPECT_EQ (item.isTicked, e.ticked);
        }
    }
    EXPECT_EQ (i, expected.size());

    // Only the slots with a depth parameter appear.
    knob.slots[CombKnob::lfoSlot].depth = nullptr;
    // With LFO unbound, the first item is the ENV header.
    const auto envMenu = knob.buildModMenu();
    juce::PopupMenu::MenuItemIterator envOnly (envMenu);
    ASSERT_TRUE (envOnly.next());
    EXPECT_EQ (envOnly.getItem().text, "ENV > FREQ");
}

TEST_F (CombKnobTest, MenuResultsSetDepthsInOneGestureEach)
{
    // result is the menu item id passed to applyModMenuResult; gestures is how many begin/end
    // pairs the ring's parameter sees.
    const struct
    {
        bool envRing;
        float start;
        int result;
        float expected;
        int gestures;
    } table[] = {
        { false, -0.7f, 1, -0.25f, 1 }, { false, 0.0f, 3, 1.0f, 1 },   { false, 0.4f, 4, -0.4f, 1 },
        { false, 0.6f, 5, 0.0f, 1 },    { false, -0.3f, 2, -0.5f, 1 }, { true, 0.3f, 12, 0.5f, 1 },
        { true, -0.2f, 13, -1.0f, 1 },  { true, 0.2f, 15, 0.0f, 1 },   { false, 0.3f, 7, 0.3f, 1 },
        { false, 0.3f, 0, 0.3f, 0 },    { false, 0.3f, -1, 0.3f, 0 },  { false, 0.3f, 23, 0.3f, 0 },
        { true, 0.3f, 16, 0.3f, 0 }, // the ENV ring has no polarity
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.result) + " on " + juce::String (row.start));
        auto& ring = row.envRing ? env : lfo;
        // Both depths are cleared first, so each row starts with only its own ring possibly live.
        setPlain (lfo, 0.0f);
        setPlain (env, 0.0f);
        setPlain (ring, row.start);
        uitest::GestureCounter gestures (ring);

        // The depth choices keep the current sign: 25 % on -0.7 gives -0.25, 50 % on -0.3 gives
        // -0.5, and 100 % on 0 gives +1. INVERT negates (0.4 to -0.4) and REMOVE sets 0. Ids 0,
        // -1, 23 and 16 change nothing and take no gesture; id 7 takes one gesture and leaves the
        // depth as it was.
        knob.applyModMenuResult (row.result);
        EXPECT_NEAR (plainValue (ring), row.expected, 1.0e-6f);
        EXPECT_EQ (gestures.begins, row.gestures);
        EXPECT_EQ (gestures.ends, row.gestures);
    }

    // Removing the only ring gives the whole dial back to the slider.
    setPlain (lfo, 0.5f);
    setPlain (env, 0.0f);
    knob.applyModMenuResult (5);
    // REMOVE leaves both depths at 0, so no ring is live and the slider again takes the point 37
    // from its centre.
    EXPECT_TRUE (knob.slider.hitTest (38 + 37, 38));
}

TEST_F (CombKnobTest, MenuPolarityAndLostSlotsTakeNoGesture)
{
    setPlain (lfo, 0.5f);
    bool stored = false;
    knob.setModPolarity ([&] { return stored; }, [&] (bool b) { stored = b; }, CombKnob::lfoSlot);
    uitest::GestureCounter gestures (lfo);

    // Id 6 flips the polarity through the setter, reading the getter each time, with no gesture on
    // the depth parameter.
    knob.applyModMenuResult (6);
    EXPECT_TRUE (stored);
    knob.applyModMenuResult (6);
    EXPECT_FALSE (stored);
    EXPECT_EQ (gestures.begins, 0);

    // A slot that lost its depth parameter ignores its items.
    knob.slots[CombKnob::envSlot].depth = nullptr;
    uitest::GestureCounter envGestures (env);
    // 13 is ENV's 100 %; with the slot unbound it sets nothing and takes no gesture.
    knob.applyModMenuResult (13);
    EXPECT_EQ (envGestures.begins, 0);
    EXPECT_FLOAT_EQ (plainValue (env), 0.0f);
}

TEST_F (CombKnobTest, TheMenusCallbackKeepsItsSlotsAndOutlivesNoKnob)
{
    auto& other = param ("mod_feedback");
    setPlain (lfo, 0.2f);
    setPlain (other, 0.2f);

    // The callback is made while the LFO slot points at lfo, and rebinding afterwards does not
    // redirect it: 3 (100 %) raises lfo from 0.2 to 1 and leaves other alone.
    auto callback = knob.modMenuCallback();
    knob.slots[CombKnob::lfoSlot].depth = &other; // rebound while the menu is open
    callback (3);
    EXPECT_FLOAT_EQ (plainValue (lfo), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (other), 0.2f);

    auto gone = std::make_unique<CombKnob> ("FREQ", kvui::phosphor, false, true);
    gone->slots[CombKnob::lfoSlot].depth = &other;
    auto late = gone->modMenuCallback();
    // This callback outlives its knob; calling it afterwards changes nothing and takes no gesture.
    gone.reset();
    uitest::GestureCounter gestures (other);
    late (3);
    EXPECT_FLOAT_EQ (plainValue (other), 0.2f);
    EXPECT_EQ (gestures.begins, 0);
}

TEST_F (CombKnobTest, JacksSwitchASilentRingOnAtHalfDepth)
{
    const struct
    {
        const char* description;
        bool lfoBound, envBound, interested;
    } interest[] = {
        { "KELVANE_LFO", true, true, true },   { "KELVANE_ENV", true, true, true },
        { "KELVANE_LFO", false, true, false }, { "KELVANE_ENV", true, false, false },
        { "SOMETHING", true, true, false },    { "", true, true, false },
    };
    // A jack is wanted only when its description is KELVANE_LFO or KELVANE_ENV and the matching
    // slot is bound; the other slot's binding does not matter.
    for (const auto& row : interest)
    {
        SCOPED_TRACE (row.description);
        knob.slots[CombKnob::lfoSlot].depth = row.lfoBound ? &lfo : nullptr;
        knob.slots[CombKnob::envSlot].depth = row.envBound ? &env : nullptr;
        EXPECT_EQ (knob.isInterestedInDragSource (jack (row.description)), row.interested);
    }
    knob.slots[CombKnob::lfoSlot].depth = &lfo;
    knob.slots[CombKnob::envSlot].depth = &env;

    // The hover follows the jack's slot on enter and returns to -1 on exit.
    knob.itemDragEnter (jack ("KELVANE_ENV"));
    EXPECT_EQ (knob.getDropHover(), CombKnob::envSlot);
    knob.itemDragExit (jack ("KELVANE_ENV"));
    EXPECT_EQ (knob.getDropHover(), -1);
    knob.itemDragEnter (jack ("KELVANE_LFO"));
    EXPECT_EQ (knob.getDropHover(), CombKnob::lfoSlot);

    uitest::GestureCounter gestures (lfo);
    // Dropping onto a silent ring sets half depth in one gesture and clears the hover.
    knob.itemDropped (jack ("KELVANE_LFO"));
    EXPECT_EQ (knob.getDropHover(), -1);
    EXPECT_FLOAT_EQ (plainValue (lfo), 0.5f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // Dropping again, or onto a ring that already moves, keeps the depth.
    setPlain (lfo, -0.3f);
    // Drops onto rings that already have a depth, negative included, change nothing and take no
    // further gesture.
    knob.itemDropped (jack ("KELVANE_LFO"));
    setPlain (env, 0.2f);
    knob.itemDropped (jack ("KELVANE_ENV"));
    EXPECT_FLOAT_EQ (plainValue (lfo), -0.3f);
    EXPECT_FLOAT_EQ (plainValue (env), 0.2f);
    EXPECT_EQ (gestures.begins, 1);
}

//==============================================================================
TEST (CombKnobText, DepthTagsRoundHalvesToEven)
{
    const struct
    {
        int slot;
        float depth;
        bool bipolar;
        const char* text;
    } table[] = {
        { CombKnob::lfoSlot, -0.25f, true, "LFO +/-25 %" }, { CombKnob::envSlot, 0.5f, false, "ENV +50 %" },
        { CombKnob::lfoSlot, 0.0f, false, "LFO 0 %" },      { CombKnob::lfoSlot, 0.0f, true, "LFO +/-0 %" },
        { CombKnob::lfoSlot, 0.125f, false, "LFO +12 %" },  { CombKnob::lfoSlot, 0.135f, false, "LFO +14 %" },
        { CombKnob::envSlot, -0.7f, false, "ENV -70 %" },   { CombKnob::lfoSlot, -0.125f, true, "LFO +/-12 %" },
        { CombKnob::lfoSlot, 0.004f, false, "LFO +0 %" },   { CombKnob::envSlot, -1.0f, false, "ENV -100 %" },
        { CombKnob::lfoSlot, 1.0f, true, "LFO +/-100 %" },
    };
    // Depths are shown as percentages rounded half to even, so 0.125 is 12.5 and reads 12. Any
    // non-zero depth carries a sign: 0.004 reads +0 % while exactly 0 reads 0 %. Bipolar depths
    // read +/- with their magnitude, whatever their sign.
    for (const auto& row : table)
        EXPECT_EQ (CombKnob::depthTagText (row.slot, row.depth, row.bipolar), row.text) << row.text;
}

TEST_F (CombKnobTest, TurningShowsTheValueTagAndTheTurningTexts)
{
    set ("freq", 440.0f);
    // Turning gives a suffix for the tag and a replacement for the value line, both built from the
    // value in Hz; juce::String (hz, 0) writes it with no decimals.
    knob.turning = [] (double hz) { return CombKnob::Turning { "=A3", juce::String (hz, 0) + " read" }; };
    EXPECT_TRUE (knob.valueTagText().isEmpty());
    // Until the slider is pressed, the tag is empty and the value line is the slider's value text.
    EXPECT_EQ (knob.valueLineText(), "440 Hz");

    const juce::Point<float> onSlider (38.0f, 38.0f);
    knob.slider.mouseDown (uitest::mouseEvent (knob.slider, onSlider, uitest::leftButton, onSlider));
    // While the slider is pressed, the tag joins the value text and the suffix with a space, and
    // the line shows the turning text.
    EXPECT_EQ (knob.valueTagText(), "440 Hz =A3");
    EXPECT_EQ (knob.valueLineText(), "440 read");
    knob.slider.mouseUp (uitest::mouseEvent (knob.slider, onSlider));
    EXPECT_TRUE (knob.valueTagText().isEmpty());

    // Without a turning function the tag is the value text alone.
    knob.turning = nullptr;
    knob.slider.mouseDown (uitest::mouseEvent (knob.slider, onSlider, uitest::leftButton, onSlider));
    EXPECT_EQ (knob.valueTagText(), "440 Hz");
    EXPECT_EQ (knob.valueLineText(), "440 Hz");
    knob.slider.mouseUp (uitest::mouseEvent (knob.slider, onSlider));

    // A bipolar LFO depth reads as a band.
    setPlain (lfo, -0.25f);
    knob.setModPolarity ([] { return true; }, [] (bool) {}, CombKnob::lfoSlot);
    const auto band = centre() + juce::Point<float> (1.2f * radius(), 0.0f);
    pressAt (band);
    // A press on the band picks the LFO ring, and with the getter answering true its tag reads as
    // a +/- band.
    EXPECT_EQ (knob.valueTagText(), "LFO +/-25 %");
    knob.mouseUp (uitest::mouseEvent (knob, band));
}

//==============================================================================
TEST_F (CombKnobTest, PaintsArcsRingsCapAndTag)
{
    // The attachment is dropped so the slider can take a 0..1 range and a value without writing
    // the parameter; proportions then equal values.
    attachment.reset();
    knob.slider.setNormalisableRange ({ 0.0, 1.0 });
    knob.slider.setValue (0.5, juce::dontSendNotification);
    setPlain (lfo, 0.3f);
    setPlain (env, 0.2f);
    const float R = radius();

    // Each check runs at display scales 1 and 2, sampling the same logical points.
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto img = uitest::paintAt (knob, scale);
        auto at = [&] (float r, float proportion)
        {
            const auto pt = onCircle (centre(), r, proportion);
            return uitest::pixelAt (img, scale, pt.x, pt.y);
        };

        // At value 0.5, the arc at 0.93 R is lit up to proportion 0.5: lit at 0.25, unlit at 0.75.
        EXPECT_TRUE (uitest::looksPhosphor (at (0.93f * R, 0.25f))) << "value arc";
        EXPECT_FALSE (uitest::looksPhosphor (at (0.93f * R, 0.75f))) << "track beyond the value";
        // The LFO ring at 1.04 R runs from the value 0.5 to 0.5 + 0.3 = 0.8, and the ENV ring at
        // 1.125 R runs to 0.7. The probes fall inside and beyond each ring, and below the value.
        EXPECT_TRUE (uitest::looksAmber (at (1.04f * R, 0.7f))) << "LFO ring";
        EXPECT_FALSE (uitest::looksAmber (at (1.04f * R, 0.9f))) << "beyond the LFO depth";
        EXPECT_FALSE (uitest::looksAmber (at (1.04f * R, 0.3f))) << "below the value";
        EXPECT_TRUE (uitest::looksCyan (at (1.125f * R, 0.6f))) << "ENV ring";
        EXPECT_FALSE (uitest::looksCyan (at (1.125f * R, 0.8f))) << "beyond the ENV depth";
        // The cap at the centre is opaque, and the 20 px name strip holds at least one fully
        // opaque pixel.
        EXPECT_EQ (uitest::pixelAt (img, scale, centre().x, centre().y).getAlpha(), 255) << "cap";
        EXPECT_EQ (uitest::mostOpaque (img, scale, { 0.0f, 0.0f, 96.0f, 20.0f }).getAlpha(), 255) << "name";
    }

    // A bipolar band at 0.9 with depth 0.3 spans 0.6..1.
    knob.slider.setValue (0.9, juce::dontSendNotification);
    knob.setModPolarity ([] { return true; }, [] (bool) {}, CombKnob::lfoSlot);
    setPlain (env, 0.0f);
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto img = uitest::paintAt (knob, scale);
        // 0.65 lies in the 0.6..1 band and 0.55 just below it.
        const auto inside = onCircle (centre(), 1.04f * R, 0.65f), outside = onCircle (centre(), 1.04f * R, 0.55f);
        EXPECT_TRUE (uitest::looksAmber (uitest::pixelAt (img, scale, inside.x, inside.y)));
        EXPECT_FALSE (uitest::looksAmber (uitest::pixelAt (img, scale, outside.x, outside.y)));
    }

    // A hovering ENV jack lights the disc around the dial.
    knob.itemDragEnter (jack ("KELVANE_ENV"));
    const auto glow = uitest::paintAt (knob, 1.0f);
    // 5 px outside the dial's left edge on the centre line; with the ENV jack hovering, this
    // pixel's blue channel must exceed 150.
    const auto rim = centre() + juce::Point<float> (-R - 5.0f, 0.0f);
    EXPECT_TRUE (uitest::pixelAt (glow, 1.0f, rim.x, rim.y).getBlue() > 150);

    // While a depth is dragged the strip holds a glass tag in the ring's colour.
    knob.itemDragExit (jack ("KELVANE_ENV"));
    const auto band = centre() + juce::Point<float> (1.2f * R, 0.0f);
    // The press at 1.2 R picks the LFO ring, the only live one after ENV was zeroed, which starts
    // its drag and its tag.
    pressAt (band);
    const auto tagged = uitest::paintAt (knob, 2.0f);
    // The tag's box comes from valueTagLayout for the strip and the current tag text, so the
    // probes follow the tag's width.
    const auto box = kvui::valueTagLayout ({ 0.0f, 0.0f, 96.0f, 20.0f }, knob.valueTagText()).box;
    // 2 px inside the box's left edge, the body must be nearly opaque and dark.
    const auto body = uitest::pixelAt (tagged, 2.0f, box.getX() + 2.0f, box.getCentreY());
    EXPECT_GT (body.getAlpha(), 220);
    EXPECT_LT (body.getBrightness(), 0.2f);
    bool amberRim = false;
    // Samples in half-pixel steps from 1.5 left to 1 right of the box's left edge; a single amber
    // sample there is enough.
    for (float x = box.getX() - 1.5f; x <= box.getX() + 1.0f; x += 0.5f)
        amberRim = amberRim || uitest::looksAmber (uitest::pixelAt (tagged, 2.0f, x, box.getCentreY()));
    EXPECT_TRUE (amberRim);
    // Closes the depth drag's gesture.
    knob.mouseUp (uitest::mouseEvent (knob, band));
}

// The knob keeps its arcs' outlines from paint to paint; one painted through a run of
// states (values, depths, polarity, sizes, display scales, in an order where each step
// changes one thing the outlines depend on) draws exactly what a new knob draws at each.
TEST_F (CombKnobTest, KeptArcOutlinesDrawWhatANewKnobDraws)
{
    // One step of the run: display scale, slider value, both depths, polarity, width, and what
    // liveValue returns.
    struct State
    {
        float scale;
        double value;
        float lfoDepth, envDepth;
        bool bipolar;
        int width;
        float live;
    };
    // Neighbouring states differ in one field: for example, the first two differ only in live, and
    // the next three only in scale.
    const State states[] = {
        { 1.0f, 0.5, 0.3f, 0.2f, false, 96, 0.6f },   { 1.0f, 0.5, 0.3f, 0.2f, false, 96, 0.7f },
        { 1.5f, 0.5, 0.3f, 0.2f, false, 96, 0.7f },   { 1.75f, 0.5, 0.3f, 0.2f, false, 96, 0.7f },
        { 2.0f, 0.5, 0.3f, 0.2f, false, 96, 0.7f },   { 2.0f, 0.2, 0.3f, 0.2f, false, 96, 0.4f },
        { 2.0f, 0.2, -0.6f, 0.2f, false, 96, 0.1f },  { 2.0f, 0.2, -0.6f, 0.9f, false, 96, 0.9f },
        { 1.0f, 0.2, -0.6f, 0.9f, true, 96, 0.0f },   { 1.0f, 0.2, 0.25f, 0.9f, true, 96, 0.3f },
        { 1.0f, 0.2, 0.25f, 0.9f, true, 80, 0.3f },   { 1.75f, 0.8, 0.25f, 0.0f, true, 80, 0.75f },
        { 1.75f, 0.8, 1.0f, -1.0f, false, 80, 1.0f }, { 1.5f, 0.0, 0.05f, -0.1f, false, 120, 0.02f },
        { 1.5f, 1.0, 0.0f, 0.5f, false, 120, 0.95f }, { 1.0f, 1.0, 0.0f, 0.5f, false, 120, 0.95f },
        { 2.0f, 1.0, 0.0f, 0.5f, false, 120, 0.95f },
    };

    // Both knobs' lambdas read the current state through st, which the loop re-points, so the kept
    // knob sees each change without being told.
    const State* st = &states[0];
    auto makeKnob = [this, &st]
    {
        auto k = std::make_unique<CombKnob> ("FREQ", kvui::phosphor, false, true);
        k->slider.setNormalisableRange ({ 0.0, 1.0 });
        k->slots[CombKnob::lfoSlot].depth = &lfo;
        k->slots[CombKnob::envSlot].depth = &env;
        // The getter reads st at each call, so the kept knob's polarity changes between paints
        // without its setter being called.
        k->setModPolarity ([&st] { return st->bipolar; }, [] (bool) {}, CombKnob::lfoSlot);
        k->liveValue = [&st] { return st->live; };
        return k;
    };
    auto show = [&st] (CombKnob& k)
    {
        k.setSize (st->width, 146);
        k.slider.setValue (st->value, juce::dontSendNotification);
        return uitest::paintAt (k, st->scale);
    };

    // The one knob kept through the whole run, compared against a new knob at every state.
    const auto kept = makeKnob();
    for (const auto& state : states)
    {
        st = &state;
        SCOPED_TRACE (juce::String (st->scale) + " value " + juce::String (st->value) + " lfo "
                      + juce::String (st->lfoDepth) + " env " + juce::String (st->envDepth) + " width "
                      + juce::String (st->width));
        setPlain (lfo, st->lfoDepth);
        setPlain (env, st->envDepth);
        // The fresh knob is a temporary destroyed at the end of this statement; both are painted
        // at the same size, value and scale.
        EXPECT_TRUE (uitest::sameImage (show (*kept), show (*makeKnob())));
    }
}

TEST (CombKnobPaint, ZeroSizeAndUnboundKnobsPaintSafely)
{
    // An empty size, and sizes with one side far too small for a dial.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (5, 300), juce::Point<int> (300, 5) })
    {
        CombKnob k ("", kvui::violet, true, true);
        k.setSize (size.x, size.y);
        // liveValue returns NaN and no depth parameter is bound; painting must still finish.
        k.liveValue = [] { return std::numeric_limits<float>::quiet_NaN(); };
        const auto img = uitest::paintAt (k, 2.0f);
        // paintAt must yield an image at least one pixel wide, even for a 0 x 0 knob.
        EXPECT_GE (img.getWidth(), 1);
    }
}

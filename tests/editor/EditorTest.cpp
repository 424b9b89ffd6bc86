/*
 * Tests the editor against a real processor prepared at 48 kHz. They cover layout and scaling,
 * shortcuts and focus, undo step counts, frame timing, menus, dialogs and painting. The fixture
 * holds a TemporaryHome, the processor and an editor that exists only after open(), so a test can
 * shape the processor's state before the editor reads it. Helpers read plain parameter values and
 * set values as a host would. They also count undo steps under the processor's lock and read
 * properties of the "UI" tree. Mouse gestures, wheel turns and painting go through the uitest
 * support functions.
 */
#include "editor/PluginEditor.h"
#include "editor/Zones.h"
#include "processor/ParamIDs.h"
#include "tests/support/TemporaryHome.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <typeinfo>

namespace
{
// Every component under `parent`, hidden or not, depth first.
void forEachDescendant (juce::Component& parent, const std::function<void (juce::Component&)>& f)
{
    // getChildren includes hidden children. The callback sees each parent before its children, so
    // hidden pages' controls are visited too.
    for (auto* child : parent.getChildren())
    {
        f (*child);
        forEachDescendant (*child, f);
    }
}

class Editor : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the home outlives the processor and the processor
    // outlives the editor.
    TemporaryHome home;
    KelvaneProcessor p;
    std::unique_ptr<KelvaneEditor> ed;

    void SetUp() override
    {
        // The rate and block size are set first, then prepareToPlay, as a host would do before any
        // editor opens.
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
    }

    void open() { ed = std::make_unique<KelvaneEditor> (p); }
    // The editor goes before the fixture's members, so it never outlives the processor it refers
    // to.
    void TearDown() override { ed.reset(); }

    // The raw parameter value is the plain value in the parameter's own units, not the normalised
    // one.
    float plain (const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float v)
    {
        auto* param = p.apvts.getParameter (id);
        // Without a begin/end gesture around it, this counts as a host change and records no undo
        // step (see the undo shortcut test).
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    }
    size_t undoSteps()
    {
        // The undo stack is read under undoLock, the lock the processor guards it with.
        const juce::ScopedLock lock (p.undoLock);
        return p.undoStack.size();
    }
    juce::var ui (const juce::String& prop) { return p.apvts.state.getChildWithName ("UI").getProperty (prop); }

    // A vertical drag on a slider, as the mouse would make it.
    static void dragSlider (juce::Slider& s, float dy)
    {
        // Four moves, each a quarter of dy further, then a release. A negative dy drags the slider
        // up.
        uitest::Gesture g (s);
        const auto c = s.getLocalBounds().getCentre().toFloat();
        g.down (c);
        for (int i = 1; i <= 4; ++i)
            g.drag (c + juce::Point<float> (0.0f, dy * (float) i / 4.0f));
        g.up();
    }

    void frame() { ed->tick (KelvaneEditor::clock()); }

    // The canvas in and around `c` (grown by 3 units) at scales 1 to 2, painted with `c` opaque
    // (`setBehind` given the backdrop's pixels behind it) and with `c` painted over the
    // backdrop (`setBehind (nullptr)`): identical. `prepare` runs before each picture, so that
    // both show one moment.
    template <typename Behind>
    void expectOpaqueLooksAsOverTheBackdrop (juce::Component& c, const std::function<void (Behind)>& setBehind,
                                             const std::function<void()>& prepare)
    {
        // Three units of margin catch any pixels the component leaves or shades just outside its
        // bounds.
        const auto area = c.getBounds().expanded (3);
        for (const float scale : { 1.0f, 1.5f, 1.75f, 2.0f })
        {
            SCOPED_TRACE (scale);
            // With a backdrop source set, the component must report itself opaque. The source
            // returns the backdrop's pixels behind c's bounds at device scale s.
            setBehind ([this, &c] (float s) { return ed->backdropBehind (c.getBounds(), s); });
            ASSERT_TRUE (c.isOpaque());
            prepare();
            // The whole content is painted both times. Only the crop around c is compared, so the
            // rest of the panel cannot cause a mismatch.
            const auto opaque = uitest::paintAt (ed->content, scale);
            setBehind (nullptr);
            ASSERT_FALSE (c.isOpaque());
            prepare();
            const auto overBackdrop = uitest::paintAt (ed->content, scale);
            // The area is scaled to device pixels and widened to whole pixels. At 1.75, an edge at
            // 10 units lands on 17.5 and is taken from pixel 17.
            const auto crop = (area.toFloat() * scale).getSmallestIntegerContainer();
            EXPECT_TRUE (uitest::sameImage (opaque.getClippedImage (crop), overBackdrop.getClippedImage (crop)));
        }
    }
};
} // namespace

TEST_F (Editor, OpensOnAFreshStateAtScaleOneOnCombOneAndTheLfoPage)
{
    open();
    // 1240 x 723 is the canvas at scale one. It is also the content's own bounds, as checked
    // below.
    EXPECT_EQ (ed->getWidth(), 1240);
    EXPECT_EQ (ed->getHeight(), 723);
    EXPECT_EQ (ed->currentComb, 0);
    EXPECT_TRUE (ed->lfoScreen.isVisible());
    EXPECT_TRUE (ed->rateKnob.isVisible());
    EXPECT_FALSE (ed->envScreen.isVisible());
    for (auto& k : ed->envKnobs)
        EXPECT_FALSE (k->isVisible());
    EXPECT_FALSE (ed->voicingPad.isVisible());
    EXPECT_FALSE (ed->flatButton.isVisible());
    EXPECT_FALSE (ed->drawButton.lit);
    EXPECT_TRUE (ed->lfoTab.getToggleState());
    EXPECT_EQ (ed->content.getBounds(), juce::Rectangle<int> (0, 0, 1240, 723));
    EXPECT_TRUE (ed->content.isOpaque());
    // Opening reads the stored view settings without recording anything.
    EXPECT_EQ (undoSteps(), 0u) << "opening the editor is no edit";
}

TEST_F (Editor, EveryControlStandsInItsZone)
{
    open();
    const struct
    {
        juce::Component* c;
        juce::Rectangle<int> zone;
    } placed[] = {
        { &ed->screen, Zones::crt },
        { &ed->voicingPad, Zones::crt },
        { &ed->saveCombButton, Zones::saveComb },
        { &ed->loadCombButton, Zones::loadComb },
        { &ed->drawButton, Zones::drawBtn },
        { &ed->flatButton, Zones::flatBtn },
        { &ed->bendValue, Zones::bendVal },
        { &ed->spiralValue, Zones::spiralVal },
        { &ed->tailButton, Zones::tailBtn },
        { &ed->tube, Zones::tube },
        { &ed->wildnessKey, Zones::key },
        { &ed->lfoScreen, Zones::lfoScreen },
        { &ed->envScreen, Zones::lfoScreen },
        { &ed->lfoJack, Zones::lfoJack },
        { &ed->envJack, Zones::lfoJack },
        { &ed->rateKnob, Zones::lfoRate },
        { &ed->syncButton, Zones::lfoSync },
        { &ed->typeButton, Zones::lfoType },
        { &ed->lfoTab, Zones::lfoTab },
        { &ed->envTab, Zones::envTab },
        { &ed->launchButton, Zones::hazard },
        { &ed->undoButton, Zones::undo },
        { &ed->redoButton, Zones::redo },
        { &ed->saveButton, Zones::save },
        { &ed->presetDisplay, Zones::lcd },
        { &ed->clipKnob, Zones::clip },
        { &ed->autoGainButton, Zones::autoGain },
        { &ed->outputKnob, Zones::output },
        { &ed->preButton, Zones::dispPre },
        { &ed->postButton, Zones::dispPost },
        { &ed->bypassButton, Zones::bypass },
        { &ed->kbdButton, Zones::kbd },
    };
    for (const auto& x : placed)
    {
        EXPECT_EQ (x.c->getBounds(), x.zone) << x.c->getName();
        EXPECT_EQ (x.c->getParentComponent(), &ed->content);
    }
    // Eight columns 96 units wide from x 86, so the last knob (MIX) starts at 86 + 7 x 96 = 758.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (ed->rowKnobs[(size_t) i]->getBounds(), juce::Rectangle<int> (86 + 96 * i, 347, 96, 146));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (ed->envKnobs[(size_t) i]->getBounds(), juce::Rectangle<int> (246 + 44 * i, 618, 44, 46));
        // Disperser knobs form a 2 x 2 grid: i % 2 picks the column and i / 2 the row, so knob 3
        // is at (842, 222).
        EXPECT_EQ (ed->dispKnobs[(size_t) i]->getBounds(),
                   juce::Rectangle<int> (794 + 48 * (i % 2), 152 + 70 * (i / 2), 48, 70));
    }
    // The lamps stand in their zones, their components grown around them for the halos.
    EXPECT_EQ (ed->combPanel.getPanelBounds(), Zones::combPanel);
    EXPECT_EQ (ed->hvLed.getLampBounds(), juce::Rectangle<int> (803, 88, 32, 32));
    EXPECT_EQ (ed->armedLed.getLampBounds(), juce::Rectangle<int> (849, 88, 32, 32));
    for (juce::Component* lamp :
         { (juce::Component*) &ed->combPanel, (juce::Component*) &ed->hvLed, (juce::Component*) &ed->armedLed })
    {
        EXPECT_EQ (lamp->getParentComponent(), &ed->content);
        // Each lamp's component is wider than its 32-unit lamp because it is grown for the halo.
        EXPECT_GT (lamp->getWidth(), 32);
    }
    EXPECT_EQ (ed->launchButton.buttonArea, juce::Rectangle<float> (34.0f, 35.0f, 137.0f, 98.0f));
    EXPECT_EQ (ed->tube.liquid, Zones::liquid);
}

TEST_F (Editor, FirstSizeFollowsTheStoredScaleWithinItsLimits)
{
    const struct
    {
        juce::var scale;
        int w, h;
    } cases[] = {
        { juce::var(), 1240, 723 },
        { 0.3, 744, 434 },
        { 2.0, 2170, 1265 },
        { 0.8, 992, 578 },
        { std::nan (""), 1240, 723 },
        { INFINITY, 1240, 723 },
        { juce::var ("junk"), 744, 434 }, // text that reads as 0, clamped up
    };
    // The loop derives the limits: 744 / 1240 is a minimum scale of 0.6 and 2170 / 1240 a maximum
    // of 1.75. 0.8 gives 992 x 578.4, rounded to 578. NaN and infinity fall back to scale one.
    for (const auto& c : cases)
    {
        // Each case writes the stored scale before a new editor opens. The editor is reset at the
        // end, so every case starts from open().
        auto uiTree = p.uiState();
        if (c.scale.isVoid())
            uiTree.removeProperty ("uiScale", nullptr);
        else
            uiTree.setProperty ("uiScale", c.scale, nullptr);
        open();
        EXPECT_EQ (ed->getWidth(), c.w) << c.scale.toString();
        EXPECT_EQ (ed->getHeight(), c.h) << c.scale.toString();
        EXPECT_FLOAT_EQ (ed->content.getTransform().mat00, (float) c.w / 1240.0f);
        ed.reset();
    }
}

TEST_F (Editor, ResizingKeepsTheAspectAndLimitsAndStoresTheScale)
{
    open();
    auto* constrainer = ed->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The constrainer's limits match the clamp on the stored scale: 0.6 and 1.75 of 1240 x 723.
    EXPECT_EQ (constrainer->getMinimumWidth(), 744);
    EXPECT_EQ (constrainer->getMinimumHeight(), 434);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2170);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1265);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1240.0 / 723.0);

    // Not on screen: the scale follows at once, stored as a view setting (no undo step).
    ed->setSize (1860, 1085);
    // liveResize stays false when the editor is not on screen.
    EXPECT_FALSE (ed->liveResize);
    EXPECT_FLOAT_EQ (ed->content.getTransform().mat00, 1.5f);
    EXPECT_DOUBLE_EQ ((double) ui ("uiScale"), 1.5);
    EXPECT_EQ (undoSteps(), 0u);
}

// A host may impose any size (an LV2 host sets its window's): the whole canvas shows at the
// largest scale that fits, centred on whole pixels, whatever the proportion.
TEST_F (Editor, AHostSizeOfAnotherProportionShowsTheWholeCanvasCentred)
{
    open();
    const struct
    {
        int w, h;
        float scale, x, y;
    } cases[] = {
        { 1800, 700, 700.0f / 723.0f, 300.0f, 0.0f }, // wide: bars left and right
        { 1240, 875, 1.0f, 0.0f, 76.0f }, // tall: bars above and below
        { 2480, 1446, 2.0f, 0.0f, 0.0f }, // the panel's own proportion fills the window
        { 1000, 1, 1.0f / 723.0f, 499.0f, 0.0f }, // a sliver still fits
    };
    // The content scales by the smaller fit. 1800 x 700 uses 700 / 723, a width of about 1200.6
    // and side bars of about 299.7. The sliver 1000 x 1 shows a width of about 1.7, centred near
    // 499.
    for (const auto& c : cases)
    {
        ed->setSize (c.w, c.h);
        const auto t = ed->content.getTransform();
        const auto shown = ed->content.getLocalBounds().toFloat().transformedBy (t);
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        EXPECT_FLOAT_EQ (t.mat00, c.scale);
        EXPECT_FLOAT_EQ (t.mat11, c.scale);
        EXPECT_NEAR (shown.getX(), c.x, 0.5f);
        EXPECT_NEAR (shown.getY(), c.y, 0.5f);
        EXPECT_LE (shown.getRight(), (float) c.w + 0.01f) << "nothing cut off on the right";
        EXPECT_LE (shown.getBottom(), (float) c.h + 0.01f) << "nothing cut off below";
        // The stored uiScale equals the fitted scale, not a scale derived from the window's width
        // alone.
        EXPECT_FLOAT_EQ ((float) (double) ui ("uiScale"), c.scale) << "the scale shown is the one kept";
    }
}

TEST_F (Editor, CommandZUndoesAndCommandShiftZRedoesAndNothingElseIsTaken)
{
    open();
    set ("feedback", -0.5f); // a host change records no step; make one through a gesture
    auto* fb = p.apvts.getParameter ("feedback");
    // A change between begin and end gestures records exactly one undo step.
    fb->beginChangeGesture();
    fb->setValueNotifyingHost (fb->convertTo0to1 (0.25f));
    fb->endChangeGesture();
    ASSERT_EQ (undoSteps(), 1u);

    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // A plain Z and Command+Y return false, so those keys go back to the host.
    EXPECT_FALSE (ed->keyPressed (K ('z', M(), 0)));
    EXPECT_FALSE (ed->keyPressed (K ('y', M (M::commandModifier), 0)));
    EXPECT_NEAR (plain ("feedback"), 0.25f, 1e-6);

    EXPECT_TRUE (ed->keyPressed (K ('z', M (M::commandModifier), 0)));
    EXPECT_NEAR (plain ("feedback"), -0.5f, 1e-6);
    // With Shift held, the key code arrives as a capital Z.
    EXPECT_TRUE (ed->keyPressed (K ('Z', M (M::commandModifier | M::shiftModifier), 0)));
    EXPECT_NEAR (plain ("feedback"), 0.25f, 1e-6);
}

TEST_F (Editor, NoControlKeepsTheKeyboardFocusForItself)
{
    // A control that took the focus on a click would keep the shortcuts from the editor,
    // and lose the focus for good when the frame loop greys it out (UNDO, REDO): every
    // click must hand the focus up to the editor instead.
    open();
    // Only the editor asks for focus, so the shortcuts above reach it whatever was clicked.
    EXPECT_TRUE (ed->getWantsKeyboardFocus());
    int controls = 0;
    forEachDescendant (*ed,
                       [&controls] (juce::Component& c)
                       {
                           ++controls;
                           EXPECT_FALSE (c.getWantsKeyboardFocus())
                               << typeid (c).name() << " \"" << c.getName() << "\"";
                       });
    EXPECT_GT (controls, 60) << "the hidden pages' controls count too";
}

TEST_F (Editor, EveryTooltipAndMenuNamesThisPlatformsKeys)
{
    open();
    juce::StringArray texts;
    auto addMenu = [&texts] (const juce::PopupMenu& menu)
    {
        // The true argument makes the iterator walk submenus as well.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            texts.add (it.getItem().text);
    };
    forEachDescendant (*ed,
                       [&] (juce::Component& c)
                       {
                           if (auto* panel = dynamic_cast<kvui::CombPanel*> (&c))
                           {
                               // The panel's tooltip depends on position. Three rows with a key
                               // and a lamp each give six texts.
                               for (int row = 0; row < 3; ++row)
                                   for (const float x : { 20.0f, 61.0f }) // a key, a lamp
                                       texts.add (panel->tooltipAt ({ x, panel->keyTop (row) + 16.0f }));
                           }
                           else if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
                           {
                               texts.add (client->getTooltip());
                           }
                           if (auto* knob = dynamic_cast<kvui::CombKnob*> (&c))
                               addMenu (knob->buildModMenu());
                       });
    // The preset menu with no user files and the comb menu for comb 1 are checked too.
    addMenu (ed->presetMenu ({}));
    addMenu (ed->combMenu ({}, 0));
    texts.removeEmptyStrings();
    ASSERT_GT (texts.size(), 60);

#if ! JUCE_MAC
    // Off the Mac, no text may name cmd, command or option as a whole word, in any letter case.
    const std::regex macKey ("\\b(cmd|command|option)\\b", std::regex::icase);
    for (const auto& t : texts)
        EXPECT_FALSE (std::regex_search (t.toStdString(), macKey)) << t;
    EXPECT_TRUE (ed->undoButton.getTooltip().contains ("(Ctrl+Z, 64 steps)"));
    EXPECT_TRUE (ed->redoButton.getTooltip().contains ("(Ctrl+Shift+Z)"));
    EXPECT_TRUE (ed->lfoJack.getTooltip().contains ("Shift + Alt click the ring"));
    EXPECT_TRUE (ed->lfoScreen.getTooltip().contains ("Alt-click or right-click: delete"));
    EXPECT_TRUE (texts.contains ("BIPOLAR  (shift+alt click)"));
#endif
}

TEST_F (Editor, AKnobDragReachesItsParameterAsOneUndoStep)
{
    open();
    const float before = plain ("damping");
    // Dragging knob 2 up 60 units must raise damping. The whole drag must then undo in one step
    // back to the exact start value.
    dragSlider (ed->rowKnobs[2]->slider, -60.0f);
    EXPECT_GT (plain ("damping"), before);
    EXPECT_EQ (undoSteps(), 1u);
    ed->doUndo (false);
    EXPECT_FLOAT_EQ (plain ("damping"), before);
}

TEST_F (Editor, TheWildnessKeyAndClipSelectorWriteTheirParameters)
{
    open();
    uitest::Gesture g (ed->wildnessKey);
    const auto c = ed->wildnessKey.getLocalBounds().getCentre().toFloat();
    g.down (c);
    g.drag (c + juce::Point<float> (30.0f, -20.0f)); // right and up: two steps towards NUKE
    g.up();
    EXPECT_EQ ((int) plain ("wildness"), 2);

    // One wheel notch moves the clip selector from choice 0 to choice 1.
    uitest::wheel (ed->clipKnob, ed->clipKnob.getLocalBounds().getCentre().toFloat(), 0.0f, 1.0f);
    EXPECT_EQ ((int) plain ("clip"), 1);
}

TEST_F (Editor, LaunchRunsGenerateWithTheSweepAndTheFlash)
{
    open();
    // A frame is run first so the screen has a curve. Generate keeps that curve as previous and
    // starts the sweep at the current moment.
    frame();
    ASSERT_FALSE (ed->screen.curve.empty());
    const auto before = ed->screen.curve;

    uitest::Gesture g (ed->launchButton);
    g.click (ed->launchButton.buttonArea.getCentre());

    EXPECT_TRUE (p.presetName().startsWith ("GEN-"));
    EXPECT_EQ (p.generationCount(), 1);
    EXPECT_EQ (ed->screen.previous, before);
    EXPECT_DOUBLE_EQ (ed->screen.changeTime, ed->screen.now);
    EXPECT_GT (ed->tube.zapTime, 0.0);
    EXPECT_DOUBLE_EQ (ed->lastGenerateTime, ed->tube.zapTime);
    // Generate switches the timer to its 16 ms period.
    EXPECT_EQ (ed->getTimerInterval(), 16);
    EXPECT_EQ (undoSteps(), 1u);
}

TEST_F (Editor, FramesPauseWhileTheEditorCannotBeSeenAndResumeInStep)
{
    open();
    // An editor on no window cannot be seen, so pausing here is what a hidden editor does.
    EXPECT_FALSE (ed->canBeSeen()) << "an editor on no window cannot be seen";

    ed->pauseFrames();
    EXPECT_TRUE (ed->framesPaused());
    EXPECT_FALSE (ed->isTimerRunning());
    EXPECT_FALSE (ed->tube.isAnimating());

    // A GENERATE while hidden (a host's automation) asks for the fast period but starts nothing.
    ed->launchButton.onLaunch();
    EXPECT_FALSE (ed->isTimerRunning());

    ed->resumeFrames();
    EXPECT_FALSE (ed->framesPaused());
    EXPECT_TRUE (ed->isTimerRunning());
    EXPECT_EQ (ed->getTimerInterval(), 16);
    // On resume, the tube animates again from the screen's moment, so the two stay in step.
    EXPECT_TRUE (ed->tube.isAnimating());
    EXPECT_DOUBLE_EQ (ed->tube.now, ed->screen.now) << "the tube and the screen move on from the same moment";
}

TEST_F (Editor, FramesKeepToTheirPeriodsGridWhenACallbackComesLate)
{
    // The framework counts a period from the callback: each wait is cut by the callback's
    // lateness, so the frames keep their rate; one a whole period late starts a new grid.
    open();
    const struct
    {
        int period;
        double late; // seconds after the frame's due time
        int wait; // ms until the next frame
    } cases[] = {
        { 16, 0.0, 16 }, { 16, 0.005, 11 }, { 16, 0.0155, 1 }, { 16, 0.017, 16 }, { 33, 0.010, 23 }, { 33, 0.040, 33 },
    };
    // The wait is the period minus the lateness. At 16 ms, 5 ms late gives 11 and 15.5 ms late
    // leaves 1. At 17 ms late, more than a whole period, a new grid starts with a full 16. At 33
    // ms, 10 ms late gives 23.
    for (const auto& c : cases)
    {
        ed->startFrames (c.period);
        const double t0 = 100.0;
        ed->scheduleNextFrame (t0); // the first frame sets the grid
        ASSERT_EQ (ed->getTimerInterval(), c.period);
        // The second frame arrives one period after the first, plus the case's lateness in
        // seconds.
        ed->scheduleNextFrame (t0 + 0.001 * c.period + c.late);
        EXPECT_EQ (ed->getTimerInterval(), c.wait) << c.period << " ms, " << c.late << " s late";
    }

    ed->pauseFrames();
    // Scheduling while paused must not restart the timer.
    ed->scheduleNextFrame (200.0);
    EXPECT_FALSE (ed->isTimerRunning()) << "a paused editor's frames stay stopped";
}

TEST_F (Editor, TheCanvasPictureForResizingDrawnIntoTheKeptOneIsAFreshSnapshot)
{
    // Each refresh of the picture draws into the previous one when nothing else holds it and
    // its size still fits; it must look exactly like a snapshot made afresh, at every size.
    open();
    frame();
    // capturingShot is raised during the reference snapshot, and (see the backdrop test) a
    // snapshot never rebuilds the backdrop cache.
    const auto fresh = [this]
    {
        const auto t = ed->content.getTransform();
        const float scale = t.isIdentity() ? 1.0f : t.mat00;
        ed->capturingShot = true;
        auto shot = ed->content.createComponentSnapshot (ed->content.getLocalBounds(), true, scale);
        ed->capturingShot = false;
        return shot;
    };
    const auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        // Rows are compared by their pixel bytes only, width x pixel stride. This leaves out any
        // padding at the end of a line.
        if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
            return false;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride))
                != 0)
                return false;
        return true;
    };
    const auto pixelsOf = [] (const juce::Image& image)
    { return juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data; };

    // Going back to 1.0 after 1.5 checks that a change of size still gives a correct picture.
    for (const float scale : { 1.0f, 1.5f, 1.0f })
    {
        ed->setSize (juce::roundToInt (Zones::canvasWidth * scale), juce::roundToInt (Zones::canvasHeight * scale));
        ed->captureGestureShot();
        const auto* first = pixelsOf (ed->gestureShot);
        ed->captureGestureShot();
        EXPECT_EQ (pixelsOf (ed->gestureShot), first) << "the kept picture is drawn again at " << scale;
        EXPECT_TRUE (samePixels (ed->gestureShot, fresh())) << scale;
    }

    // The picture's time is one-off work, not frames falling behind: the frame after it is drawn.
    ed->frameWouldQueue();
    ed->captureGestureShot();
    EXPECT_FALSE (ed->frameWouldQueue());

    // A picture still held elsewhere is left as it was: the refresh makes a new one.
    ed->captureGestureShot();
    // Holding a second reference keeps the picture in use. The deep copy keeps its pixels to
    // compare after the refresh.
    const auto held = ed->gestureShot;
    const auto heldCopy = held.createCopy();
    // Setting the zap to now and ticking 0.3 s on puts the tube in mid-flash, so a refresh that
    // reused the held picture would change it.
    ed->tube.zapTime = ed->tube.now; // the flash changes the tube's pixels
    ed->tube.tick (ed->tube.now + 0.3);
    ed->captureGestureShot();
    EXPECT_NE (pixelsOf (ed->gestureShot), pixelsOf (held));
    EXPECT_TRUE (samePixels (held, heldCopy));
}

TEST_F (Editor, GenerateBeforeAnyCurveComputesOneFirst)
{
    open();
    // With no curve, Generate must compute one before keeping it: 640 points.
    ed->screen.curve.clear();
    ed->launchButton.onLaunch();
    EXPECT_EQ (ed->screen.previous.size(), 640u);
}

TEST_F (Editor, ALockClickIsOneStepAndAQuickSecondClickJoinsIt)
{
    open();
    // Index 1 is the second comb, whose ids end in "_2".
    ed->combPanel.onSelect (1);
    EXPECT_EQ (ed->currentComb, 1);
    EXPECT_EQ (undoSteps(), 0u) << "showing a comb is a view change";

    auto& lock = ed->rowKnobs[7]->lockButton; // MIX
    const bool was = lock.getToggleState();
    lock.triggerClick();
    // Pumping messages lets the click's queued work finish before the count is read.
    uitest::pumpMessages (20);
    EXPECT_EQ (undoSteps(), 1u);
    EXPECT_EQ ((bool) ui ("lock_mix_2"), ! was);
    lock.triggerClick();
    uitest::pumpMessages (20);
    // A second click soon after the first joins the same step, so undoing it restores the state
    // before both clicks.
    EXPECT_EQ (undoSteps(), 1u);

    ed->doUndo (false);
    EXPECT_EQ (p.isLocked ("mix_2"), was);
}

TEST_F (Editor, AJackDroppedOnAKnobSwitchesItsRingOnAtHalfDepth)
{
    open();
    auto& knob = *ed->rowKnobs[0];
    // The drag descriptions are the jacks' texts. Dropping them on the first row knob sets its LFO
    // and envelope depths to 0.5, one step each.
    const juce::DragAndDropTarget::SourceDetails lfo (juce::var ("KELVANE_LFO"), &ed->lfoJack, {});
    const juce::DragAndDropTarget::SourceDetails env (juce::var ("KELVANE_ENV"), &ed->envJack, {});
    ASSERT_TRUE (knob.isInterestedInDragSource (lfo));
    knob.itemDropped (lfo);
    EXPECT_FLOAT_EQ (plain ("mod_freq"), 0.5f);
    knob.itemDropped (env);
    EXPECT_FLOAT_EQ (plain ("env_freq"), 0.5f);
    EXPECT_EQ (undoSteps(), 2u);
}

TEST_F (Editor, NoteTypeAndTailCycleThroughEveryChoice)
{
    open();
    // From the fresh state, each click moves lfoType to the next of its three choices and wraps
    // from 2 to 0.
    for (int expected : { 1, 2, 0, 1 })
    {
        ed->typeButton.onClick();
        EXPECT_EQ ((int) plain ("lfoType"), expected);
    }
    for (int expected : { 1, 2, 0 })
    {
        ed->tailButton.onClick();
        EXPECT_EQ ((int) plain ("tail"), expected);
        // A frame is needed before the label and lamp follow the new tail value.
        frame();
        EXPECT_EQ (ed->tailButton.label, expected == 1 ? "TAIL 4 S" : expected == 2 ? "TAIL 1 S" : "TAIL FREE");
        EXPECT_EQ (ed->tailButton.lit, expected != 0);
    }
}

TEST_F (Editor, ShowingAnotherCombRebindsEveryPerCombControl)
{
    // Comb 2's parameters are set before the editor opens. The first comb shown is comb 1, which
    // is still on PRE.
    set ("dispPost_2", 1.0f);
    set ("keytrack_2", 1.0f);
    open();
    EXPECT_TRUE (ed->preButton.getToggleState());

    ed->displayComb (1);
    EXPECT_TRUE (ed->postButton.getToggleState());
    EXPECT_FALSE (ed->preButton.getToggleState());
    EXPECT_TRUE (ed->kbdButton.getToggleState());

    const float freq1 = plain ("freq");
    // A synchronous set on the shown knob writes freq_2 and leaves comb 1's freq unchanged.
    ed->rowKnobs[0]->slider.setValue (440.0, juce::sendNotificationSync);
    EXPECT_NEAR (plain ("freq_2"), 440.0f, 0.5f);
    EXPECT_FLOAT_EQ (plain ("freq"), freq1);

    EXPECT_EQ (ed->rowKnobs[0]->slots[0].depth, p.apvts.getParameter ("mod_freq_2"));
    EXPECT_EQ (ed->outputKnob.slots[1].depth, p.apvts.getParameter ("env_output_2"));
    EXPECT_EQ (ed->envScreen.params[0], p.apvts.getParameter ("envAttack_2"));

    // Comb indices are clamped to 0..2, so 5 shows comb 3 and -3 shows comb 1.
    ed->displayComb (5);
    EXPECT_EQ (ed->currentComb, 2);
    ed->displayComb (-3);
    EXPECT_EQ (ed->currentComb, 0);
}

TEST_F (Editor, ModulationPagesSwapTheirWidgetsAndStoreThePage)
{
    open();
    ed->envTab.onClick();
    EXPECT_TRUE (ed->modPage());
    EXPECT_TRUE (ed->envScreen.isVisible());
    EXPECT_FALSE (ed->lfoScreen.isVisible());
    EXPECT_TRUE (ed->envTab.getToggleState());
    // Page 2 shows the LFO page, the same as page 0.
    ed->showModPage (2);
    EXPECT_FALSE (ed->modPage());
    EXPECT_TRUE (ed->lfoScreen.isVisible());
    EXPECT_EQ (undoSteps(), 0u);
}

TEST_F (Editor, TheFrameWritesTheScreenAndDisplayTexts)
{
    open();
    frame();
    // The fresh state's screen texts and LCD texts. UNDO is disabled because there is nothing to
    // undo yet.
    EXPECT_EQ (ed->screen.title, "110 HZ  x6  FB +85");
    EXPECT_EQ (ed->screen.leftLabel, "COMB 1  SPECIMEN #00001");
    EXPECT_EQ (ed->screen.status, "");
    EXPECT_EQ (ed->presetDisplay.text, "INIT");
    EXPECT_EQ (ed->presetDisplay.subText, "GEN 0000  SEED 1");
    EXPECT_FALSE (ed->undoButton.isEnabled());

    set ("drive", 0.5f);
    set ("loopHp", 0.3f);
    set ("keytrack", 1.0f);
    set ("bypass", 1.0f);
    frame();
    // Drive, loop high-pass, keytrack and bypass all show up in the status, the title and the
    // bypass flag after the next frame.
    EXPECT_EQ (ed->screen.status, "MUTATION: GRIT  THIN");
    EXPECT_EQ (ed->screen.title, "110 HZ  KBD --  x6  FB +85");
    EXPECT_TRUE (ed->screen.bypassed);
}

TEST_F (Editor, TheRateKnobFollowsSyncButNeverInMidDrag)
{
    set ("lfoSync", 0.0f);
    open();
    frame();
    // rateBinding 0 binds the knob to the free rate and 1 to the synced one.
    EXPECT_EQ (ed->rateBinding, 0);
    set ("lfoSync", 1.0f);
    frame();
    EXPECT_EQ (ed->rateBinding, 1);

    // A change of SYNC while the knob is held waits for the release.
    uitest::Gesture g (ed->rateKnob.slider);
    const auto c = ed->rateKnob.slider.getLocalBounds().getCentre().toFloat();
    g.down (c);
    g.drag (c + juce::Point<float> (0.0f, -10.0f));
    set ("lfoSync", 0.0f);
    frame();
    // While the knob is held the binding keeps 1. It follows SYNC only on the frame after the
    // release.
    EXPECT_EQ (ed->rateBinding, 1);
    g.up();
    frame();
    EXPECT_EQ (ed->rateBinding, 0);
}

TEST_F (Editor, PresetMenuTicksByStoredNameAndItsIdsLoad)
{
    auto folder = KelvaneProcessor::userPresetFolder();
    folder.createDirectory();
    // A user preset whose stored name differs from its file name.
    folder.getChildFile ("renamed.kelvane").replaceWithText ("<KelvanePreset name=\"SHOWN NAME\" version=\"3\"/>");
    open();

    const auto files = p.userPresets();
    ASSERT_EQ (files.size(), 1);
    // Menu id 3 loads the third factory preset, so factory ids count from 1.
    ed->presetMenuChosen (3, files);
    const auto third = KelvaneProcessor::factoryPresetNames()[2];
    EXPECT_EQ (p.presetName(), third);

    auto ticked = [&] (const juce::PopupMenu& m)
    {
        juce::StringArray t;
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            if (it.getItem().isTicked)
                t.add (it.getItem().text);
        return t;
    };
    EXPECT_EQ (ticked (ed->presetMenu (files)), juce::StringArray (third));

    // Id 1000 loads the first user preset. The menu then ticks it by its file name, found through
    // the stored name.
    ed->presetMenuChosen (1000, files);
    EXPECT_EQ (p.presetName(), "SHOWN NAME");
    EXPECT_EQ (ticked (ed->presetMenu (files)), juce::StringArray ("renamed"));

    // The arrows find it by its stored name too: next from it wraps to the first factory one.
    ed->stepPreset (+1);
    EXPECT_EQ (p.presetName(), KelvaneProcessor::factoryPresetNames()[0]);
    ed->stepPreset (-1);
    EXPECT_EQ (p.presetName(), "SHOWN NAME");
}

TEST_F (Editor, ArrowsFromInitStartAtEitherEnd)
{
    open();
    ed->stepPreset (+1);
    EXPECT_EQ (p.presetName(), KelvaneProcessor::factoryPresetNames()[0]);
    // From INIT, the arrows go to the first factory preset forward and to the last one (index 17)
    // backward.
    p.setPresetName ("INIT");
    ed->stepPreset (-1);
    EXPECT_EQ (p.presetName(), KelvaneProcessor::factoryPresetNames()[17]);
}

TEST_F (Editor, PresetMenuWithoutUserPresetsShowsThePlaceholder)
{
    open();
    juce::StringArray texts;
    const auto menu = ed->presetMenu ({});
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);
    EXPECT_TRUE (texts.contains ("(nothing saved yet)"));
    EXPECT_EQ (texts[texts.size() - 2], "SAVE AS...");
    EXPECT_EQ (texts[texts.size() - 1], "SHOW PRESET FOLDER");
}

TEST_F (Editor, SaveDialogSavesCancelsAndSaysWhenANameIsRefused)
{
    open();
    ed->askSaveName();
    ASSERT_NE (ed->dialog, nullptr);
    // The dialog opens with the current preset name. The saved file and name come out in capitals.
    EXPECT_EQ (ed->dialog->getTextEditorContents ("name"), "INIT");
    ed->dialog->getTextEditor ("name")->setText ("Bright Room");
    ed->dialog->exitModalState (1);
    uitest::pumpMessages (100);
    EXPECT_EQ (ed->dialog, nullptr);
    EXPECT_TRUE (KelvaneProcessor::userPresetFolder().getChildFile ("BRIGHT ROOM.kelvane").existsAsFile());
    EXPECT_EQ (p.presetName(), "BRIGHT ROOM");

    ed->askSaveName();
    ed->dialog->getTextEditor ("name")->setText ("Never");
    // Exiting with 0 cancels, and no file is written.
    ed->dialog->exitModalState (0);
    uitest::pumpMessages (100);
    EXPECT_EQ (ed->dialog, nullptr);
    EXPECT_FALSE (KelvaneProcessor::userPresetFolder().getChildFile ("NEVER.kelvane").exists());

    ed->askSaveName();
    ed->dialog->getTextEditor ("name")->setText ("///");
    ed->dialog->exitModalState (1);
    uitest::pumpMessages (100);
    ASSERT_NE (ed->dialog, nullptr) << "a refused name opens the dialog again, saying so";
    EXPECT_EQ (ed->dialog->getTextEditorContents ("name"), "///");
    EXPECT_TRUE (ed->dialog->getDescription().contains ("cannot be used as a name")) << ed->dialog->getDescription();
    // The refused name writes nothing, so the folder still holds only the first save.
    EXPECT_EQ (KelvaneProcessor::userPresetFolder().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (Editor, SaveDialogSaysAWriteProtectedFileIsKeptAndKeepsTheTypedText)
{
    open();
    const auto file = KelvaneProcessor::userPresetFolder().getChildFile ("BRIGHT ROOM.kelvane");
    ASSERT_TRUE (p.savePreset ("Bright Room"));
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (file.setReadOnly (true));
    // Changing freq makes any write visible, because the file would then differ from before.
    set ("freq", 700.0f);

    ed->askSaveName();
    ed->dialog->getTextEditor ("name")->setText ("bright room");
    ed->dialog->exitModalState (1);
    uitest::pumpMessages (100);
    ASSERT_NE (ed->dialog, nullptr);
    EXPECT_EQ (ed->dialog->getTextEditorContents ("name"), "bright room");
    const auto message = ed->dialog->getDescription();
    EXPECT_TRUE (message.contains ("write-protected")) << message;
    EXPECT_FALSE (message.contains ("cannot be used as a name")) << message;
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST_F (Editor, ANewDialogReplacesTheOpenOneAndTheOldCallbackDoesNothing)
{
    open();
    ed->askSaveName();
    auto* first = ed->dialog.get();
    ed->askSaveCombName();
    // Opening another dialog replaces the first one. The first one's late callback must leave the
    // new dialog open.
    EXPECT_NE (ed->dialog.get(), first);
    EXPECT_EQ (ed->dialog->getName(), "SAVE COMB 1");
    EXPECT_EQ (ed->dialog->getTextEditorContents ("name"), "INIT");
    uitest::pumpMessages (100);
    EXPECT_NE (ed->dialog, nullptr) << "the replaced dialog's late callback must not close the new one";

    ed->displayComb (2);
    ed->askSaveCombName();
    // With comb 3 shown, the default comb name adds the comb's number to the preset name.
    EXPECT_EQ (ed->dialog->getTextEditorContents ("name"), "INIT 3");
    ed->dialog->exitModalState (1);
    uitest::pumpMessages (100);
    EXPECT_TRUE (KelvaneProcessor::combUnitFolder().getChildFile ("INIT 3.comb").existsAsFile());
}

TEST_F (Editor, ClosingWithADialogOpenOrInMidDragCrashesNothing)
{
    open();
    ed->askSaveName();
    uitest::Gesture g (ed->rowKnobs[1]->slider);
    g.down (ed->rowKnobs[1]->slider.getLocalBounds().getCentre().toFloat());
    g.drag ({ 10.0f, 0.0f });
    // Destroying the editor with a dialog open and a drag in progress, then pumping queued
    // messages, must not crash.
    ed.reset();
    uitest::pumpMessages (100);
    SUCCEED();
}

TEST_F (Editor, CombMenuLoadsIntoTheCombItWasOpenedFor)
{
    open();
    set ("feedback_2", -0.3f);
    ASSERT_TRUE (p.saveCombUnit (1, "Hollow"));
    ed->displayComb (2);
    const auto files = p.combUnits();
    ASSERT_EQ (files.size(), 1);
    ed->displayComb (0);
    // Id 1000 is the first comb unit. Loaded for comb index 2 while comb 1 is shown, it writes
    // feedback_3 and leaves comb 1 at 0.85.
    ed->combMenuChosen (1000, files, 2);
    EXPECT_NEAR (plain ("feedback_3"), -0.3f, 1e-5);
    EXPECT_NEAR (plain ("feedback"), 0.85f, 1e-5);
}

TEST_F (Editor, BackdropIsCachedPerDeviceScale)
{
    open();
    for (float scale : { 1.0f, 2.0f })
    {
        const auto img = uitest::paintAt (ed->content, scale);
        // The cache is built at the device scale of the paint, 1240 x scale pixels wide.
        EXPECT_NEAR (ed->backdropScale, scale, 0.01f);
        EXPECT_EQ (ed->backdropCache.getWidth(), juce::roundToInt (1240 * scale));
        // The panel is opaque everywhere.
        EXPECT_EQ (uitest::pixelAt (img, scale, 5, 5).getAlpha(), 255);
    }
    const auto cache = ed->backdropCache;
    uitest::paintAt (ed->content, 2.0f);
    EXPECT_TRUE (ed->backdropCache == cache) << "the same scale keeps the cache";
    uitest::paintAt (ed->content, 2.005f);
    EXPECT_FALSE (ed->backdropCache == cache) << "kept at a scale 0.005 away, it would be resampled on every paint";
    // At 2.005 the cache is rebuilt, 2486 pixels wide, rather than resampled.
    EXPECT_EQ (ed->backdropCache.getWidth(), juce::roundToInt (1240 * 2.005f));
    const auto current = ed->backdropCache;
    ed->capturingShot = true;
    // A paint at another scale while capturingShot is set leaves the cache as it was.
    uitest::paintAt (ed->content, 1.0f);
    EXPECT_TRUE (ed->backdropCache == current) << "a snapshot never rebuilds it";
}

TEST_F (Editor, BackdropCaptionsFollowThePageAndTheComb)
{
    open();
    // Counts the pixels of a box that are near a colour (text is anti-aliased: its core is).
    auto pixelsNear = [] (const juce::Image& img, juce::Rectangle<int> box, juce::Colour c)
    {
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto p = img.getPixelAt (x, y);
                // A pixel counts when its summed channel distance from the colour is under 60.
                n += std::abs (p.getRed() - c.getRed()) + std::abs (p.getGreen() - c.getGreen())
                        + std::abs (p.getBlue() - c.getBlue())
                    < 60;
            }
        return n;
    };
    // drag is the small caption left of the envelope knobs, and letters is the strip above them.
    const juce::Rectangle<int> drag (211, 609, 42, 14), letters (246, 605, 176, 14);

    auto lfoPage = uitest::paintAt (ed->content, 1.0f);
    EXPECT_GT (pixelsNear (lfoPage, drag, kvui::amber), 0);
    EXPECT_EQ (pixelsNear (lfoPage, drag, kvui::cyan), 0);

    ed->showModPage (1);
    auto envPage = uitest::paintAt (ed->content, 1.0f);
    EXPECT_GT (pixelsNear (envPage, drag, kvui::cyan), 0);
    EXPECT_EQ (pixelsNear (envPage, drag, kvui::amber), 0);
    // The envelope page draws more ink in the letters strip than the LFO page does.
    EXPECT_GT (pixelsNear (envPage, letters, kvui::ink), pixelsNear (lfoPage, letters, kvui::ink)) << "A D S R";

    // The disperser's caption names the comb shown.
    const juce::Rectangle<int> caption (788, 140, 108, 14);
    ed->displayComb (2);
    const auto third = uitest::paintAt (ed->content, 1.0f);
    int differing = 0;
    // Any changed pixel in the caption box shows that the caption follows the comb.
    for (int y = caption.getY(); y < caption.getBottom(); ++y)
        for (int x = caption.getX(); x < caption.getRight(); ++x)
            differing += third.getPixelAt (x, y) != envPage.getPixelAt (x, y);
    EXPECT_GT (differing, 0) << "DISPERSER 3 is drawn where DISPERSER 1 was";
}

TEST_F (Editor, TheOpaqueScreenShowsThePanelsPixelsAtItsCorners)
{
    // The screen shows the backdrop's pixels where its outline leaves its bounds, so nothing
    // is painted under it: the panel must look as when the backdrop was painted under it.
    open();
    frame();
    // A fixed moment makes both pictures of the screen identical apart from how the backdrop
    // reaches them.
    ed->screen.now = 12.345; // one moment for both pictures
    ASSERT_TRUE (ed->screen.isOpaque());
    expectOpaqueLooksAsOverTheBackdrop<kvui::CrtScreen::Behind> (
        ed->screen, [this] (kvui::CrtScreen::Behind b) { ed->screen.setBehind (std::move (b)); }, [] {});
}

TEST_F (Editor, TheOpaqueTubeShowsThePanelsPixelsAroundAndUnderItsLiquid)
{
    // The tube lays its liquid over the backdrop's pixels and shows them around it, so nothing
    // is painted under it: the panel must look as when the backdrop was painted under it,
    // calm (only the liquid repainted or all of it), in a flash (lightning beyond the liquid)
    // and with bubbles popping at the surface.
    open();
    auto& tube = ed->tube;
    ASSERT_TRUE (tube.isOpaque());
    // Animation is switched off so only the ticks below move the tube. The seed makes the bubbles
    // repeatable.
    tube.setAnimating (false);
    tube.rng.setSeed (99);
    double now = 100.0;
    // 900 ticks at 1/60 s each cover 15 seconds.
    for (int i = 0; i < 900; ++i) // fifteen seconds: bursts, a trickle and pops
        tube.tick (now += 1.0 / 60.0);
    ASSERT_FALSE (tube.getBubbles().empty());

    const struct
    {
        const char* name;
        double sinceZap;
    } scenes[] = { { "calm", 5.0 }, { "flash rising", 0.04 }, { "flash", 0.3 } };

    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        // zapTime is set relative to the tube's moment, so each scene is that many seconds after a
        // zap.
        tube.zapTime = tube.now - scene.sinceZap;
        // The seed is reset before each picture, so both pictures draw the same flash.
        expectOpaqueLooksAsOverTheBackdrop<kvui::Tube::Behind> (
            tube, [&tube] (kvui::Tube::Behind b) { tube.setBehind (std::move (b)); },
            [&tube] { tube.rng.setSeed (5); }); // the flash's wash and bolts: the same for both
    }
}

/*
 * Builds the editor and handles its buttons and knobs. The constructor first looks up the
 * parameters it holds by reference and makes the lock property names for every comb. It then
 * creates the comb, modulation, screen and global controls on the canvas, places them from Zones
 * and sizes the window. Finally it takes the first frame and starts the 33 ms frame timer. Most
 * lambdas clamp currentComb to 0..2 on each call, so they act on whichever comb is shown at that
 * moment. The handlers below turn clicks into processor calls and refresh the screen record
 * afterwards where its contents change.
 */
#include "editor/PluginEditor.h"

#include "editor/EditorTexts.h"
#include "editor/ModulationWiring.h"
#include "editor/Zones.h"
#include "processor/ParamIDs.h"
#include "ui/look/KeyNames.h"
#include "ui/look/DeviceCachedImage.h"

#include <cstddef>
#include <cstring>

namespace
{
// One knob of the comb row: its caption, the base parameter ID that ParamIDs::comb joins with a
// comb index, and its tooltip.
struct KnobRow
{
    const char* label;
    const char* id;
    const char* tooltip;
};

// The eight comb knobs, in the order of ParamIDs::knobs.
const KnobRow knobTable[] = {
    { "FREQ", "freq", "Fundamental of the comb bank (20 Hz .. 10 kHz)." },
    { "FEEDBACK", "feedback",
      "Resonance. Positive: bright metallic peaks. Negative: hollow, square-ish (odd harmonics only)." },
    { "DAMPING", "damping", "Low-pass inside the feedback loop: high values darken and shorten the ringing." },
    { "DENSITY", "density", "How many combs ring together (1 .. 16)." },
    { "SPREAD", "spread",
      "Tuning of the combs: unison on the left, harmonic series in the middle, stretched inharmonic bells on the "
      "right." },
    { "STEREO", "stereo", "Stereo spread of the combs." },
    { "DRIFT", "drift", "Slow wobble of each comb: from static to seasick flanging." },
    { "MIX", "mix", "Dry / wet. Locked by default so GENERATE keeps your balance." },
};

// Caption and tooltip of one disperser knob; dispTable is read by the same index as dispKnobs.
struct SmallKnob
{
    const char* label;
    const char* tooltip;
};

const SmallKnob dispTable[] = {
    { "AMOUNT",
      "Disperser amount: how many allpass stages (0 = off). Smears the phase: chirps, lasers, rubbery transients." },
    { "FREQ", "Disperser centre frequency, where the smearing happens." },
    { "SPREAD", "How far apart the stages are spread around the centre (wide = softer, narrow = sharper chirp)." },
    { "ZAP", "Zap: hits sweep the centre up (laser on every transient)." },
};

// Tooltips read by the index of envKnobs, one for each of the four ADSR knobs.
const char* envTips[] = {
    "ENV attack: time to reach the top after a note-on.",
    "ENV decay: time to fall to the sustain level.",
    "ENV sustain: level held while a note is held.",
    "ENV release: time to fall to zero once every note is released.",
};

// No control of the panel keeps the keyboard focus: a click on one hands it up to the
// editor, whose shortcuts then work whatever was clicked last (the framework's buttons would
// keep it, and lose it for good when the frame loop disables them).
void refuseKeyboardFocus (juce::Component& parent)
{
    // Depth-first over every descendant, so controls nested inside composite components are
    // covered too.
    for (auto* child : parent.getChildren())
    {
        child->setWantsKeyboardFocus (false);
        refuseKeyboardFocus (*child);
    }
}

// Gives the members that take a parameter reference at construction their parameter by ID; the
// assertion checks the ID in debug builds.
juce::RangedAudioParameter& requireParameter (KelvaneProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    jassert (param != nullptr);
    return *param;
}
} // namespace

// The one time base in seconds for frames, the tube and GENERATE; for example 1234.5 ms reads as
// 1.2345.
double KelvaneEditor::clock()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

KelvaneEditor::KelvaneEditor (KelvaneProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , wildnessKey (requireParameter (p, "wildness"))
    , clipKnob (requireParameter (p, "clip"), { "OFF", "SOFT", "MID", "HARD" }, kvui::amber)
{
    wildnessRaw = processor.apvts.getRawParameterValue ("wildness");
    // Names indexed [comb][knob] for 3 combs and every row knob, each made from the lock prefix
    // and the comb's own parameter ID. Reading knobTable[i] here needs that table to have at least
    // as many rows as rowKnobs.
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < rowKnobs.size(); ++i)
            lockIds[(size_t) c][i] = juce::Identifier (UiProps::lockPrefix + ParamIDs::comb (knobTable[i].id, c));

    buildCombControls();
    buildModulationControls();

    // Runs once the comb and modulation controls exist, and before the screen and global controls
    // are built.
    displayComb (processor.selectedComb());
    showModPage (modPage() ? 1 : 0);

    buildScreenControls();
    buildGlobalControls();

    // The canvas paints nothing of its own, so every canvas paint goes through paintBackdrop.
    content.painter = [this] (juce::Graphics& g) { paintBackdrop (g); };
    // While a mouse button is still down the resize is not over yet: it waits another 150 ms.
    // Otherwise commitResize shows the canvas again and restarts the frames.
    resizeSettle.callback = [this]
    {
        if (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
            resizeSettle.startTimer (150);
        else
            commitResize();
    };
    shotRefresh.callback = [this] { captureGestureShot(); };
    // While frames are paused this polls every 250 ms and resumes them as soon as the editor can
    // be seen again.
    showWatch.callback = [this]
    {
        if (canBeSeen())
            resumeFrames();
        else
            showWatch.startTimer (250);
    };

    // The editor also receives mouse events from the canvas and every control in it. mouseUp uses
    // them to schedule a fresh gesture picture, and the destructor removes the listener.
    content.addMouseListener (this, true);
    content.setOpaque (true);
    // The editor paints every pixel it covers (the canvas, and its own colour around it): a
    // host's window behind it is not painted under every frame.
    setOpaque (true);
    addAndMakeVisible (content);
    setWantsKeyboardFocus (true);
    content.setBounds (0, 0, Zones::canvasWidth, Zones::canvasHeight);
    // Runs after every build step has added its controls, so each of them refuses focus; a control
    // added later would not be covered.
    refuseKeyboardFocus (content);

    // The controls are placed in canvas units first; setInitialSize then sets the window size and
    // the transform that scales the canvas to it.
    placeControls();
    setInitialSize();

    refreshScreenRecord();
    // The first frame is computed from the current clock before the frame timer starts, so the
    // first paint already shows the present state.
    tick (clock());
    // The tube's vertical-blank animation reads the same clock as the editor's frames.
    tube.animateOnVBlank ([] { return clock(); });

    if (! liveResize)
        shotRefresh.startTimer (600);
    // Frames every 33 ms, about 30 per second; onGenerate switches to 16 ms for the flash.
    startFrames (33);
}

void KelvaneEditor::buildCombControls()
{
    for (size_t i = 0; i < rowKnobs.size(); ++i)
    {
        const auto& row = knobTable[i];
        auto& knob = rowKnobs[i];
        // The third argument is true only for the row whose ID is "feedback"; every row knob gets
        // true as the fourth.
        knob =
            std::make_unique<kvui::CombKnob> (row.label, kvui::phosphor, std::strcmp (row.id, "feedback") == 0, true);
        knob->slider.setTooltip (row.tooltip);
        // Only the first row knob gets a turning readout: the Hz value is turned into the tag and
        // line texts of EditorTexts::frequencyReadout.
        if (i == 0)
            knob->turning = [] (double hz)
            {
                const auto r = EditorTexts::frequencyReadout (hz);
                return kvui::CombKnob::Turning { r.tagText, r.lineText };
            };
        // The index and a String copy of the ID are captured by value, because the lambda outlives
        // this loop and its table row pointer.
        knob->lockButton.onClick = [this, i, id = juce::String (row.id)] { onLockClicked ((int) i, id); };
        content.addAndMakeVisible (*knob);
    }

    // The output knob is bound to its parameter for the whole lifetime of the editor, unlike the
    // comb knobs that follow the comb shown.
    outputAttachment = std::make_unique<SliderAttachment> (processor.apvts, "output", outputKnob.slider);
    outputKnob.slider.setTooltip ("Output level (never changed by GENERATE or presets).");
    content.addAndMakeVisible (outputKnob);

    clipKnob.setTooltip ("Output clipper: SOFT (+3 dB), MID (+6 dB), HARD (+9 dB). Louder, with a ceiling. "
                         "Drag up/down, click a position or scroll.");
    content.addAndMakeVisible (clipKnob);

    autoGainButton.setClickingTogglesState (true);
    autoGainAttachment = std::make_unique<ButtonAttachment> (processor.apvts, "autogain", autoGainButton);
    autoGainButton.setTooltip ("Lit: the output keeps the same level as the input, whatever the combs do "
                               "(-18 .. +12 dB, follows over ~1 s). OUTPUT and CLIP come after it.");
    content.addAndMakeVisible (autoGainButton);

    bypassButton.setClickingTogglesState (true);
    bypassButton.getProperties().set ("red", true);
    bypassAttachment = std::make_unique<ButtonAttachment> (processor.apvts, "bypass", bypassButton);
    bypassButton.setTooltip ("Lit: the whole plugin is bypassed, the dry signal passes untouched (20 ms crossfade). "
                             "Same switch as your DAW's bypass.");
    content.addAndMakeVisible (bypassButton);

    kbdButton.setClickingTogglesState (true);
    kbdButton.setTooltip (
        "Lit: the comb shown (1, 2 or 3) follows the notes you play (send MIDI to Kelvane); each comb "
        "has its own KBD. FREQ 110 Hz = in tune with the note; any other FREQ keeps its interval "
        "(220 Hz = an octave up). Last note wins, pitch bend +-2 semitones.");
    content.addAndMakeVisible (kbdButton);

    // The clamped index is stored in the UI state, while displayComb receives the index exactly as
    // the panel passed it.
    combPanel.onSelect = [this] (int i)
    {
        processor.uiState().setProperty (UiProps::comb, juce::jlimit (0, 2, i), nullptr);
        displayComb (i);
    };
    combPanel.onToggle = [this] (int i)
    {
        const int k = juce::jlimit (0, 2, i);
        // Flips the comb from its current "on" value: above 0.5 counts as on, so 1.0 becomes off
        // and 0.0 becomes on.
        processor.setCombOn (k, ! (processor.combRefs[k].on->load() > 0.5f));
    };
    content.addAndMakeVisible (combPanel);

    for (size_t i = 0; i < dispKnobs.size(); ++i)
    {
        dispKnobs[i] = std::make_unique<kvui::CombKnob> (dispTable[i].label, kvui::violet, false, false);
        dispKnobs[i]->slider.setTooltip (dispTable[i].tooltip);
        content.addAndMakeVisible (*dispKnobs[i]);
    }

    for (auto* b : { &preButton, &postButton })
    {
        // Clicks do not flip these buttons; the "lit" property is set on both and their onClick
        // writes the pre/post parameter.
        b->setClickingTogglesState (false);
        b->getProperties().set ("lit", true);
        content.addAndMakeVisible (*b);
    }
    preButton.onClick = [this]
    {
        // With no attachment in place the click does nothing. Otherwise 0 selects pre and 1
        // selects post, sent as one complete gesture.
        if (dispPostAttachment != nullptr)
            dispPostAttachment->setValueAsCompleteGesture (0.0f);
    };
    postButton.onClick = [this]
    {
        if (dispPostAttachment != nullptr)
            dispPostAttachment->setValueAsCompleteGesture (1.0f);
    };
    preButton.setTooltip ("This comb's disperser goes before the comb (on what comes into it).");
    postButton.setTooltip ("This comb's disperser goes after the comb (on what comes out of it).");
}

void KelvaneEditor::buildModulationControls()
{
    // Evaluated on each call, so the screens wired below follow later changes of the comb shown.
    const auto shownComb = [this] { return juce::jlimit (0, 2, currentComb); };
    ModulationWiring::wireLfoScreen (lfoScreen, processor, shownComb);
    content.addAndMakeVisible (lfoScreen);
    content.addAndMakeVisible (lfoJack);

    rateKnob.setShowValue (false);
    rateKnob.slider.setTooltip ("LFO speed: a note value when SYNC is lit, Hz otherwise.");
    // The drag listener is removed again in the destructor before the editor goes.
    rateKnob.slider.addListener (&rateDrag);
    content.addAndMakeVisible (rateKnob);

    syncButton.setClickingTogglesState (true);
    syncButton.setTooltip ("Lit: the LFO follows the host tempo (note values). Off: free, in Hz.");
    content.addAndMakeVisible (syncButton);

    typeButton.setTooltip ("Synced note values: straight, dotted or triplet.");
    typeButton.onClick = [this] { cycleChoice (ParamIDs::comb ("lfoType", juce::jlimit (0, 2, currentComb))); };
    content.addAndMakeVisible (typeButton);

    ModulationWiring::wireEnvScreen (envScreen, processor, shownComb);
    // The ENV screen, jack and knobs start hidden; showModPage chooses which page is visible.
    content.addChildComponent (envScreen);
    content.addChildComponent (envJack);

    for (size_t i = 0; i < envKnobs.size(); ++i)
    {
        // No caption: the backdrop paints the A, D, S and R letters under these knobs.
        envKnobs[i] = std::make_unique<kvui::CombKnob> (juce::String(), kvui::cyan, false, false);
        envKnobs[i]->setShowValue (false);
        envKnobs[i]->slider.setTooltip (envTips[i]);
        content.addChildComponent (*envKnobs[i]);
    }

    for (auto* b : { &lfoTab, &envTab })
    {
        b->setClickingTogglesState (false);
        b->getProperties().set ("lit", true);
        content.addAndMakeVisible (*b);
    }
    lfoTab.setTooltip ("Show the LFO (amber jack).");
    envTab.setTooltip (
        "Show the ENV: an ADSR started by the MIDI notes (cyan jack). Send MIDI to Kelvane, as for KBD.");
    lfoTab.onClick = [this] { showModPage (0); };
    envTab.onClick = [this] { showModPage (1); };
}

void KelvaneEditor::buildScreenControls()
{
    content.addAndMakeVisible (screen);
    // The screen is given the backdrop's own pixels behind its bounds at device scale s.
    screen.setBehind ([this] (float s) { return backdropBehind (screen.getBounds(), s); });

    saveCombButton.setTooltip ("Save the comb shown (1, 2 or 3) on its own: knobs, genome, mutations, KBD, its LFO and "
                               "ENV. Load it into any comb later. Presets keep the three combs together.");
    loadCombButton.setTooltip ("Load a saved comb into the comb shown (1, 2 or 3). UNDO takes it back.");
    saveCombButton.onClick = [this] { askSaveCombName(); };
    loadCombButton.onClick = [this] { openCombMenu(); };

    voicingPad.setTooltip ("DRAW: draw how loud the resonators ring, by frequency (left: low, right: high; top: full "
                           "level, bottom: silent). The tuning does not change. Double-click: flat again.");
    voicingPad.getLevels = [this] { return processor.voicing (juce::jlimit (0, 2, currentComb)); };
    // One drawing stroke is bracketed by beginLfoEdit and endLfoEdit on the processor, with
    // setVoicing called for each change in between.
    voicingPad.onBegin = [this] { processor.beginLfoEdit (juce::jlimit (0, 2, currentComb)); };
    voicingPad.onChange = [this] (const std::array<float, KelvaneProcessor::voicingLevels>& levels)
    { processor.setVoicing (juce::jlimit (0, 2, currentComb), levels); };
    voicingPad.onEnd = [this] { processor.endLfoEdit(); };
    // Hidden until draw mode is on. It was added after the screen, so it lies over the screen's
    // area.
    content.addChildComponent (voicingPad);

    drawButton.setTooltip ("DRAW the level of the resonators on the screen with the mouse (it reads DRAWN when the "
                           "comb shown has a drawing). Click again to leave.");
    flatButton.setTooltip ("Make the drawing flat again: every resonator at full level.");
    drawButton.onClick = [this] { toggleDrawMode(); };
    flatButton.onClick = [this]
    {
        // Every level is set to 1.0, which the tooltip calls full level.
        std::array<float, KelvaneProcessor::voicingLevels> flat;
        flat.fill (1.0f);
        processor.setVoicing (juce::jlimit (0, 2, currentComb), flat);
    };
    content.addAndMakeVisible (drawButton);
    content.addChildComponent (flatButton);
    content.addAndMakeVisible (saveCombButton);
    content.addAndMakeVisible (loadCombButton);

    bendValue.setTooltip ("BEND (mutation): the level of what comes in bends the pitch of the combs (+ down, - up when "
                          "you play louder). Drag up / down, Shift: fine, double-click: 0 (stable pitch).");
    spiralValue.setTooltip ("SPIRAL (mutation): a frequency shift inside the loop, the peaks keep gliding up (+) or "
                            "down (-). Drag up / down, Shift: fine, double-click: 0 (stable pitch).");
    content.addAndMakeVisible (bendValue);
    content.addAndMakeVisible (spiralValue);

    tailButton.setTooltip ("TAIL: how long the combs keep ringing once nothing comes in any more (the input stays "
                           "under -60 dB for 0.2 s). FREE: as long as the feedback wants. 4 S / 1 S: the feedback is "
                           "let go like a piano pedal and the ring dies away in about 4 s or 1 s. While you play, "
                           "nothing changes. Click: next setting.");
    // Steps "tail" to its next setting through cycleChoice; after the third it comes back to the
    // first.
    tailButton.onClick = [this] { cycleChoice ("tail"); };
    content.addAndMakeVisible (tailButton);

    // The screen repaints every frame and these lie on it: each keeps its own picture and
    // paints again only when it changes itself.
    for (juce::Component* c :
         { (juce::Component*) &saveCombButton, (juce::Component*) &loadCombButton, (juce::Component*) &drawButton,
           (juce::Component*) &flatButton, (juce::Component*) &tailButton, (juce::Component*) &bendValue,
           (juce::Component*) &spiralValue })
        kvui::DeviceCachedImage::attachTo (*c);

    screen.rightReserve = 148.0f;
    tube.liquid = Zones::liquid;
    // The tube gets the same backdrop pixels behind its bounds, as the screen does.
    tube.setBehind ([this] (float s) { return backdropBehind (tube.getBounds(), s); });
    content.addAndMakeVisible (tube);
    content.addAndMakeVisible (wildnessKey);
}

void KelvaneEditor::buildGlobalControls()
{
    // The hole is moved into the launch button's own coordinates: subtracting the hazard zone's
    // corner puts a hole at the hazard's corner at (0, 0).
    launchButton.buttonArea = Zones::hole.translated ((float) -Zones::hazard.getX(), (float) -Zones::hazard.getY());
    launchButton.onLaunch = [this] { onGenerate(); };
    launchButton.setTooltip ("GENERATE a new comb (locked parameters stay as they are; the key sets how wild).");
    content.addAndMakeVisible (launchButton);

    // The platform's name for the command key, used in the shortcut text of the tooltips.
    const juce::String command (kvui::keys::command);
    undoButton.setTooltip ("UNDO the last change: a knob, GENERATE, a preset or comb load, a jack, a lock... ("
                           + command + "+Z, 64 steps).");
    redoButton.setTooltip ("REDO what UNDO took back (" + command + "+Shift+Z).");
    saveButton.setTooltip ("Save the three combs as a preset.");
    undoButton.onClick = [this] { doUndo (false); };
    redoButton.onClick = [this] { doUndo (true); };
    saveButton.onClick = [this] { askSaveName(); };
    for (auto* b : { &undoButton, &redoButton, &saveButton })
        content.addAndMakeVisible (*b);

    presetDisplay.onClick = [this] { showPresetMenu(); };
    presetDisplay.onPrev = [this] { stepPreset (-1); };
    presetDisplay.onNext = [this] { stepPreset (+1); };
    presetDisplay.setTooltip ("Presets: click for the list, arrows to step through them.");
    content.addAndMakeVisible (presetDisplay);
    content.addAndMakeVisible (hvLed);
    content.addAndMakeVisible (armedLed);
}

void KelvaneEditor::placeControls()
{
    screen.setBounds (Zones::crt);
    // The pad covers exactly the screen's area, so a drawn stroke lines up with the levels the
    // screen shows.
    voicingPad.setBounds (Zones::crt);
    saveCombButton.setBounds (Zones::saveComb);
    loadCombButton.setBounds (Zones::loadComb);
    drawButton.setBounds (Zones::drawBtn);
    flatButton.setBounds (Zones::flatBtn);
    bendValue.setBounds (Zones::bendVal);
    tailButton.setBounds (Zones::tailBtn);
    spiralValue.setBounds (Zones::spiralVal);
    tube.setBounds (Zones::tube);

    // Eight equal cells of a whole pixel each, taken from the left. With a width of 803 each knob
    // is 100 wide and the last 3 units stay empty.
    auto row = Zones::knobRow;
    for (auto& knob : rowKnobs)
        knob->setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), Zones::knobRow.getWidth() / 8)));

    wildnessKey.setBounds (Zones::key);
    lfoScreen.setBounds (Zones::lfoScreen);
    // The LFO and ENV pages share the same screen and jack places; only one of each is visible at
    // a time.
    envScreen.setBounds (Zones::lfoScreen);
    lfoJack.setBounds (Zones::lfoJack);
    envJack.setBounds (Zones::lfoJack);
    rateKnob.setBounds (Zones::lfoRate);
    syncButton.setBounds (Zones::lfoSync);
    typeButton.setBounds (Zones::lfoType);
    lfoTab.setBounds (Zones::lfoTab);
    envTab.setBounds (Zones::envTab);

    auto envRow = Zones::envKnobs;
    // Cells 44 units wide from the left, one for each ADSR knob, matching the 44-unit letters the
    // backdrop draws.
    for (auto& knob : envKnobs)
        knob->setBounds (envRow.removeFromLeft (juce::jmin (envRow.getWidth(), 44)));

    launchButton.setBounds (Zones::hazard);
    undoButton.setBounds (Zones::undo);
    redoButton.setBounds (Zones::redo);
    saveButton.setBounds (Zones::save);
    presetDisplay.setBounds (Zones::lcd);
    clipKnob.setBounds (Zones::clip);
    autoGainButton.setBounds (Zones::autoGain);
    bypassButton.setBounds (Zones::bypass);
    kbdButton.setBounds (Zones::kbd);
    outputKnob.setBounds (Zones::output);
    hvLed.setLampBounds (Zones::hvLed);
    armedLed.setLampBounds (Zones::armedLed);

    // A 2 x 2 grid: i % 2 picks the column and i / 2 the row, so knob 3 sits in the lower right
    // cell. An odd width or height leaves its last unit unused.
    const int cellW = Zones::dispArea.getWidth() / 2, cellH = Zones::dispArea.getHeight() / 2;
    for (int i = 0; i < 4; ++i)
        dispKnobs[(size_t) i]->setBounds (Zones::dispArea.getX() + (i % 2) * cellW,
                                          Zones::dispArea.getY() + (i / 2) * cellH, cellW, cellH);

    preButton.setBounds (Zones::dispPre);
    postButton.setBounds (Zones::dispPost);
    combPanel.setPanelBounds (Zones::combPanel);
}

// ---------------------------------------------------------------------------------------
// Handlers

void KelvaneEditor::onLockClicked (int index, const juce::String& baseId)
{
    // The lock applies to the comb shown, with the toggle state the button holds when its onClick
    // runs.
    const auto id = ParamIDs::comb (baseId, juce::jlimit (0, 2, currentComb));
    processor.setLocked (id, rowKnobs[(size_t) index]->lockButton.getToggleState());
}

void KelvaneEditor::toggleDrawMode()
{
    // One flag drives the button's light, the FLAT button, the drawing pad and the screen's
    // voicing view together.
    drawMode = ! drawMode;
    drawButton.setLit (drawMode);
    flatButton.setVisible (drawMode);
    voicingPad.setVisible (drawMode);
    screen.showVoicing = drawMode;
}

// Steps a three-way choice to its next value as one host-visible change. The value is the
// next choice's normalised position: a raw index would be clamped by the framework to the
// last choice, and the middle one could never be reached.
void KelvaneEditor::cycleChoice (const juce::String& id)
{
    auto* p = param (id);
    if (p == nullptr)
        return;
    // The current choice as an index from 0 to 2; with 2 the next is (2 + 1) % 3 = 0.
    const int v = juce::roundToInt (p->convertFrom0to1 (p->getValue()));
    const int next = (v + 1) % 3;
    // Begin and end around the change so the host records it as one gesture.
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 ((float) next));
    p->endChangeGesture();
}

void KelvaneEditor::onGenerate()
{
    // With no curve computed yet, the current one is computed first, so the screen always has a
    // "previous" curve to change from.
    if (screen.curve.empty())
        screen.compute (screen.curve, screen.now);
    screen.previous = screen.curve;
    screen.changeTime = screen.now;

    processor.generate (juce::jlimit (0, 2, currentComb));

    const double now = clock();
    lastGenerateTime = now;
    // Marks the flash. timerCallback goes back to 33 ms frames once tube.now has moved
    // flashSeconds past this time.
    tube.zapTime = now;

    refreshScreenRecord();
    // Faster frames while the flash and the screen's change play.
    startFrames (16);
}

void KelvaneEditor::refreshLocks()
{
    // Read from the "UI" tree by names made once: this runs on every frame.
    const int c = juce::jlimit (0, 2, currentComb);
    // The tree is looked up once per call; a missing child yields an empty tree, and each lock
    // then reads false.
    const auto ui = processor.apvts.state.getChildWithName (uiTreeId);
    for (size_t i = 0; i < rowKnobs.size(); ++i)
    {
        const bool locked = (bool) ui.getProperty (lockIds[(size_t) c][i], false);
        // Changed only when it differs, and without notification, so no click reaches
        // onLockClicked and nothing is written back.
        if (rowKnobs[i]->lockButton.getToggleState() != locked)
            rowKnobs[i]->lockButton.setToggleState (locked, juce::dontSendNotification);
    }
}

void KelvaneEditor::doUndo (bool redo)
{
    // With nothing to undo or redo, nothing is refreshed.
    if (! (redo ? processor.redo() : processor.undo()))
        return;

    // The LFO shape, the screen record and the whole canvas are refreshed, since an undone step
    // may touch any of them.
    lfoScreen.reloadShape();
    refreshScreenRecord();
    content.repaint();
}

// ---------------------------------------------------------------------------------------
// Shared helpers

void KelvaneEditor::refreshScreenRecord()
{
    setScreenRecord (processor.combParamsWith (juce::jlimit (0, 2, currentComb), -1.0f, -1.0f));
}

void KelvaneEditor::setScreenRecord (const kv::CombParams& record)
{
    // Before the host has prepared the processor its rate reads 0, and the screen then uses 48
    // kHz.
    const double rate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
    screen.setRecord (record, rate);
}

juce::RangedAudioParameter* KelvaneEditor::param (const juce::String& id) const
{
    // Null for an unknown ID; cycleChoice checks for that before using it.
    return processor.apvts.getParameter (id);
}

juce::RangedAudioParameter* KelvaneEditor::combParam (const juce::String& baseId, int comb) const
{
    // The parameter of one comb: the base ID joined with the comb index through ParamIDs::comb.
    return param (ParamIDs::comb (baseId, comb));
}

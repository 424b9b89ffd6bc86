#include "editor/PluginEditor.h"

#include "editor/EditorTexts.h"
#include "processor/ParamIDs.h"

#include <cmath>

void KelvaneEditor::tick (double now)
{
    showLaunchButton (now);
    showLamps (now);
    showCombSelection();

    const int c = juce::jlimit (0, 2, currentComb);
    const auto record = processor.combParamsWith (c, processor.lfoValue[c].load(), processor.envLevel[c].load());
    showScreen (record, now);
    showScreenButtons (record);

    // The tube's ticks, when the display refresh has stopped driving it.
    if (clock() - tube.lastVBlank >= 0.25)
        tube.tick (now);

    showPreset (record);
    showUndoRedo();
    refreshLocks();
    showLfoControls (c);
    showModulationMotion();
}

bool KelvaneEditor::combOn (int comb) const
{
    return processor.combRefs[comb].on->load() > 0.5f;
}

void KelvaneEditor::showLaunchButton (double now)
{
    // The cover opens for 2.5 s after GENERATE and eases shut; the button dips for 0.3 s.
    const double d = now - lastGenerateTime;
    const float target = (d >= 0.0 && d < 2.5) ? 1.0f : 0.0f;
    coverValue += (target - coverValue) * 0.3f;
    if (std::abs (target - coverValue) < 0.002f)
        coverValue = target;
    const float press =
        (d >= 0.0 && d < 0.3) ? (float) std::sin (juce::jmin (d / 0.3, 1.0) * juce::MathConstants<double>::pi) : 0.0f;
    launchButton.setState (coverValue, press);
}

void KelvaneEditor::showLamps (double now)
{
    const bool flashing = tube.now - tube.zapTime < kvui::Tube::flashSeconds;
    hvLed.setLevel (flashing ? (float) (std::abs (std::sin (53.0 * now)) * 0.6 + 0.4) : 0.0f);
    const int wildness = (int) wildnessRaw->load();
    armedLed.setLevel (wildness == 0 ? 0.0f : wildness == 1 ? 1.0f : (std::fmod (now, 0.5) < 0.25 ? 1.0f : 0.15f));
}

void KelvaneEditor::showCombSelection()
{
    displayComb (processor.selectedComb());
    const bool on[3] { combOn (0), combOn (1), combOn (2) };
    combPanel.setState (currentComb, on);
}

void KelvaneEditor::showScreen (const kv::CombParams& record, double now)
{
    setScreenRecord (record);
    showScreenTexts (record);
    screen.bypassed = processor.bypassRaw->load() > 0.5f;

    // The curve: recomputed when the record changed, while the comb drifts, or when missing.
    screen.now = now;
    if (screen.dirty || record.drift > 0.0f || screen.curve.empty())
    {
        screen.compute (screen.curve, now);
        screen.dirty = false;
    }
    screen.repaint();
}

void KelvaneEditor::showScreenTexts (const kv::CombParams& r)
{
    // Each text is built again only when its inputs change (the screen redraws its text
    // layers itself when a text changes).
    const int c = juce::jlimit (0, 2, currentComb);
    const bool keytrack = processor.combRefs[c].keytrack->load() > 0.5f;
    const int note = keytrack ? processor.currentNote.load() : -2;
    auto& in = shownTexts;
    if (in.freq != r.freq || in.keytrack != keytrack || in.note != note || in.density != r.density
        || in.feedback != r.feedback)
    {
        in.freq = r.freq, in.keytrack = keytrack, in.note = note, in.density = r.density, in.feedback = r.feedback;
        screen.title = EditorTexts::screenTitle (r, keytrack, note);
    }
    const bool on = combOn (c);
    if (in.comb != currentComb || in.on != on || in.genome != r.genome)
    {
        in.comb = currentComb, in.on = on, in.genome = r.genome;
        screen.leftLabel = EditorTexts::screenLeftLabel (currentComb, on, r.genome);
    }
    const auto mutations = EditorTexts::mutationFlags (r);
    if (in.mutations != mutations || in.stretch != r.stretch)
    {
        in.mutations = mutations, in.stretch = r.stretch;
        screen.status = EditorTexts::mutationStatus (r);
    }
}

void KelvaneEditor::showScreenButtons (const kv::CombParams& r)
{
    bool flat = true;
    for (float level : r.voicing)
        flat = flat && level >= 0.999f;
    static const juce::String draw ("DRAW"), drawn ("DRAWN");
    drawButton.setLabel (drawMode || flat ? draw : drawn);

    const int tail = juce::roundToInt (processor.tailRaw->load());
    static const juce::String tailFree ("TAIL FREE"), tailLong ("TAIL 4 S"), tailShort ("TAIL 1 S");
    tailButton.setLabel (tail == 1 ? tailLong : tail == 2 ? tailShort : tailFree);
    tailButton.setLit (tail != 0);
}

void KelvaneEditor::showPreset (const kv::CombParams& r)
{
    presetDisplay.setText (processor.presetName());
    auto& in = shownTexts;
    if (const int gen = processor.generationCount(); in.genCount != gen || in.seed != r.genome)
    {
        in.genCount = gen, in.seed = r.genome;
        presetDisplay.setSubText (EditorTexts::presetSubText (gen, r.genome));
    }
}

void KelvaneEditor::showUndoRedo()
{
    // Looked at under the undo lock, touched after it.
    bool canUndo, canRedo;
    {
        const juce::ScopedLock lock (processor.undoLock);
        canUndo = ! processor.undoStack.empty();
        canRedo = ! processor.redoStack.empty();
    }
    undoButton.setEnabled (canUndo);
    redoButton.setEnabled (canRedo);
}

void KelvaneEditor::showLfoControls (int c)
{
    const auto& refs = processor.combRefs[c];

    // The rate knob follows SYNC: note divisions or Hz. A rebinding waits while the knob
    // is being turned, so its gesture ends on the parameter it began on.
    const int synced = refs.lfoSync->load() > 0.5f ? 1 : 0;
    if (synced != rateBinding && ! rateDrag.dragging)
    {
        rateBinding = synced;
        rateAttachment.reset();
        rateAttachment = std::make_unique<SliderAttachment> (
            processor.apvts, ParamIDs::comb (synced ? "lfoDiv" : "lfoRate", c), rateKnob.slider);
        rateKnob.repaint();
    }

    const int type = (int) refs.lfoType->load();
    static const juce::String dotted ("DOT"), triplet ("TRI"), straight ("STR");
    typeButton.setButtonText (type == 1 ? dotted : type == 2 ? triplet : straight);
    typeButton.setEnabled (synced == 1);

    const int division = (int) refs.lfoDiv->load();
    const float rate = refs.lfoRate->load();
    auto& in = shownTexts;
    if (in.synced != (synced == 1) || in.division != division || in.noteType != type || in.rate != rate)
    {
        in.synced = synced == 1, in.division = division, in.noteType = type, in.rate = rate;
        lfoScreen.setLabel (EditorTexts::lfoLabel (synced == 1, division, type, rate));
    }

    // The LFO shape, when it was changed elsewhere (undo, a preset, a comb unit); never
    // under the user's own drawing.
    const int generation = processor.lfoTableGeneration.load();
    if (generation != seenLfoGeneration)
    {
        seenLfoGeneration = generation;
        if (! lfoScreen.isDragging() && ! lfoScreen.isMouseButtonDown())
            lfoScreen.reloadShape();
    }
}

void KelvaneEditor::showModulationMotion()
{
    // The play heads, and the rings' live dots where they move (whole knobs where a ring
    // changed).
    if (lfoScreen.isVisible())
        lfoScreen.repaintPlayhead();
    if (envScreen.isVisible())
        envScreen.repaint();

    for (auto& knob : rowKnobs)
        knob->refreshRings();
    outputKnob.refreshRings();
}

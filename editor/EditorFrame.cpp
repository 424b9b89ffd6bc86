#include "editor/PluginEditor.h"

#include "editor/EditorTexts.h"
#include "processor/ParamIDs.h"

#include <cmath>

namespace
{
// Writes a value into a widget field only when it changed, repainting the widget then.
template <typename T>
void setIfChanged (T& field, const T& value, juce::Component& widget)
{
    if (field != value)
    {
        field = value;
        widget.repaint();
    }
}

void setLed (kvui::Led& led, float level)
{
    if (std::abs (led.level - level) > 0.01f)
    {
        led.level = level;
        led.repaint();
    }
}
} // namespace

void KelvaneEditor::tick (double now)
{
    // 1. Launch cover and press.
    const double d = now - lastGenerateTime;
    const float target = (d >= 0.0 && d < 2.5) ? 1.0f : 0.0f;
    coverValue += (target - coverValue) * 0.3f;
    if (std::abs (target - coverValue) < 0.002f)
        coverValue = target;
    const float press =
        (d >= 0.0 && d < 0.3) ? (float) std::sin (juce::jmin (d / 0.3, 1.0) * juce::MathConstants<double>::pi) : 0.0f;
    if (std::abs (launchButton.coverOpen - coverValue) > 0.001f || std::abs (launchButton.press - press) > 0.001f)
    {
        launchButton.coverOpen = coverValue;
        launchButton.press = press;
        launchButton.repaint();
    }

    // 2-3. Lamps.
    setLed (hvLed,
            tube.now - tube.zapTime < kvui::Tube::flashSeconds ? (float) (std::abs (std::sin (53.0 * now)) * 0.6 + 0.4)
                                                               : 0.0f);
    const int wildness = (int) wildnessRaw->load();
    setLed (armedLed, wildness == 0 ? 0.0f : wildness == 1 ? 1.0f : (std::fmod (now, 0.5) < 0.25 ? 1.0f : 0.15f));

    // 4-5. The shown comb and the comb panel.
    displayComb (processor.selectedComb());
    const int c = juce::jlimit (0, 2, currentComb);
    const auto& refs = processor.combRefs[c];
    bool on[3];
    for (int k = 0; k < 3; ++k)
        on[k] = processor.combRefs[k].on->load() > 0.5f;
    if (combPanel.selected != currentComb || combPanel.enabled[0] != on[0] || combPanel.enabled[1] != on[1]
        || combPanel.enabled[2] != on[2])
    {
        combPanel.selected = currentComb;
        for (int k = 0; k < 3; ++k)
            combPanel.enabled[k] = on[k];
        combPanel.repaint();
    }

    // 6. The screen's record, with the comb's running modulation.
    const auto r = processor.combParamsWith (c, processor.lfoValue[c].load(), processor.envLevel[c].load());
    setScreenRecord (r);

    // 7. The screen's texts (the screen redraws its text layers itself when they change).
    const bool keytrack = refs.keytrack->load() > 0.5f;
    const int note = keytrack ? processor.currentNote.load() : -2;
    auto& in = shownTexts;
    if (in.freq != r.freq || in.keytrack != keytrack || in.note != note || in.density != r.density
        || in.feedback != r.feedback)
    {
        in.freq = r.freq, in.keytrack = keytrack, in.note = note, in.density = r.density, in.feedback = r.feedback;
        screen.title = EditorTexts::screenTitle (r, keytrack, note);
    }
    if (in.comb != currentComb || in.on != on[c] || in.genome != r.genome)
    {
        in.comb = currentComb, in.on = on[c], in.genome = r.genome;
        screen.leftLabel = EditorTexts::screenLeftLabel (currentComb, on[c], r.genome);
    }
    const auto mutations = EditorTexts::mutationFlags (r);
    if (in.mutations != mutations || in.stretch != r.stretch)
    {
        in.mutations = mutations, in.stretch = r.stretch;
        screen.status = EditorTexts::mutationStatus (r);
    }

    // 8. BYPASS warning.
    screen.bypassed = processor.bypassRaw->load() > 0.5f;

    // 9. DRAW caption.
    bool flat = true;
    for (float level : r.voicing)
        flat = flat && level >= 0.999f;
    static const juce::String draw ("DRAW"), drawn ("DRAWN");
    setIfChanged (drawButton.label, drawMode || flat ? draw : drawn, drawButton);

    // 10. TAIL.
    const int tail = juce::roundToInt (processor.tailRaw->load());
    static const juce::String tailFree ("TAIL FREE"), tailLong ("TAIL 4 S"), tailShort ("TAIL 1 S");
    setIfChanged (tailButton.label, tail == 1 ? tailLong : tail == 2 ? tailShort : tailFree, tailButton);
    setIfChanged (tailButton.lit, tail != 0, tailButton);

    // 11. The curve: recomputed when the record changed, while the comb drifts, or when missing.
    screen.now = now;
    if (screen.dirty || r.drift > 0.0f || screen.curve.empty())
    {
        screen.compute (screen.curve, now);
        screen.dirty = false;
    }
    screen.repaint();

    // 12. The tube's ticks, when the display refresh has stopped driving it.
    if (clock() - tube.lastVBlank >= 0.25)
        tube.tick (now);

    // 13. Preset display.
    const auto text = processor.presetName();
    if (presetDisplay.text != text)
    {
        presetDisplay.text = text;
        presetDisplay.repaint();
    }
    if (const int gen = processor.generationCount(); in.genCount != gen || in.seed != r.genome)
    {
        in.genCount = gen, in.seed = r.genome;
        presetDisplay.subText = EditorTexts::presetSubText (gen, r.genome);
        presetDisplay.repaint();
    }

    // 14. UNDO and REDO, looked at under the undo lock, touched after it.
    bool canUndo, canRedo;
    {
        const juce::ScopedLock lock (processor.undoLock);
        canUndo = ! processor.undoStack.empty();
        canRedo = ! processor.redoStack.empty();
    }
    if (undoButton.isEnabled() != canUndo)
        undoButton.setEnabled (canUndo);
    if (redoButton.isEnabled() != canRedo)
        redoButton.setEnabled (canRedo);

    // 15. Locks.
    refreshLocks();

    // 16. The rate knob follows SYNC: note divisions or Hz. A rebinding waits while the knob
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

    // 17. Note type.
    const int type = (int) refs.lfoType->load();
    const juce::String typeText = type == 1 ? "DOT" : type == 2 ? "TRI" : "STR";
    if (typeButton.getButtonText() != typeText)
        typeButton.setButtonText (typeText);
    if (typeButton.isEnabled() != (synced == 1))
        typeButton.setEnabled (synced == 1);

    // 18. LFO read-out.
    const int division = (int) refs.lfoDiv->load();
    const float rate = refs.lfoRate->load();
    if (in.synced != (synced == 1) || in.division != division || in.noteType != type || in.rate != rate)
    {
        in.synced = synced == 1, in.division = division, in.noteType = type, in.rate = rate;
        setIfChanged (lfoScreen.label, EditorTexts::lfoLabel (synced == 1, division, type, rate), lfoScreen);
    }

    // 19. The LFO shape, when it was changed elsewhere (undo, a preset, a comb unit); never
    // under the user's own drawing.
    const int generation = processor.lfoTableGeneration.load();
    if (generation != seenLfoGeneration)
    {
        seenLfoGeneration = generation;
        if (! lfoScreen.isDragging() && ! lfoScreen.isMouseButtonDown())
            lfoScreen.reloadShape();
    }

    // 20. Play heads.
    if (lfoScreen.isVisible())
        lfoScreen.repaintPlayhead();
    if (envScreen.isVisible())
        envScreen.repaint();

    // 21. The rings: their live dots where they move, whole knobs where a ring changed.
    for (auto& knob : rowKnobs)
        knob->refreshRings();
    outputKnob.refreshRings();
}

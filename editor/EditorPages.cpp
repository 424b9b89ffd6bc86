/*
 * Binds the editor's per-comb controls to one of the three combs and switches the modulation area
 * between its LFO and envelope pages. displayComb rebinds every slider and button attachment,
 * modulation slot depth, live-value lambda and envelope-screen parameter to the chosen comb, then
 * refreshes the LFO shape, locks and response screen. currentComb is the state it shares with the
 * rest of the editor: a repeated call for the shown comb does nothing. The page choice lives in
 * the processor's UI tree, so modPage reads back what showModPage stored.
 */
#include "editor/PluginEditor.h"

#include "editor/ModulationWiring.h"
#include "editor/Zones.h"
#include "processor/ParamIDs.h"

void KelvaneEditor::displayComb (int comb)
{
    // Out-of-range requests snap to the nearest comb: displayComb (5) shows comb 2 and displayComb
    // (-1) shows comb 0.
    const int c = juce::jlimit (0, 2, comb);
    // currentComb starts at -1, so the first call always binds; later calls for the shown comb
    // skip the rebinding.
    if (c == currentComb)
        return;
    currentComb = c;

    // Every attachment is destroyed before its replacement is made, so a control is never
    // bound to two parameters at once.
    bendValue.setParameter (combParam ("bend", c));
    spiralValue.setParameter (combParam ("shift", c));

    for (size_t i = 0; i < rowKnobs.size(); ++i)
    {
        const juce::String id = ParamIDs::knobs[i];
        auto& knob = *rowKnobs[i];
        rowAttachments[i].reset();
        rowAttachments[i] = std::make_unique<SliderAttachment> (processor.apvts, ParamIDs::comb (id, c), knob.slider);

        // Slot 0 carries the LFO depth ("mod_" prefix) and slot 1 the envelope depth ("env_"
        // prefix).
        knob.slots[0].depth = combParam ("mod_" + id, c);
        // id and c are captured by value, so each knob keeps reading this comb until the next
        // displayComb replaces its lambdas.
        knob.liveValue = [this, id, c] { return processor.modulatedNormalised (id.toRawUTF8(), c); };
        knob.setModPolarity ([this, id, c] { return processor.isModBipolar (c, id.toRawUTF8()); },
                             [this, id, c] (bool b) { processor.setModBipolar (c, id.toRawUTF8(), b); }, 0);
        knob.slots[1].depth = combParam ("env_" + id, c);
        knob.repaint();
    }

    outputKnob.slots[0].depth = combParam ("mod_output", c);
    outputKnob.liveValue = [this, c] { return processor.modulatedNormalised ("output", c); };
    outputKnob.setModPolarity ([this, c] { return processor.isModBipolar (c, "output"); },
                               [this, c] (bool b) { processor.setModBipolar (c, "output", b); }, 0);
    outputKnob.slots[1].depth = combParam ("env_output", c);

    for (size_t i = 0; i < envKnobs.size(); ++i)
    {
        envAttachments[i].reset();
        envAttachments[i] = std::make_unique<SliderAttachment> (
            processor.apvts, ParamIDs::comb (ParamIDs::envelope[i], c), envKnobs[i]->slider);
    }
    // Only the handles' parameters are swapped here; the envelope screen's read-outs follow
    // whatever comb source it was wired with.
    ModulationWiring::bindEnvParameters (envScreen, processor, c);

    // Repaints just the disperser caption's area of the canvas, so the backdrop redraws it for the
    // new comb.
    content.repaint (Zones::dispCaption);

    for (size_t i = 0; i < dispKnobs.size(); ++i)
    {
        dispAttachments[i].reset();
        dispAttachments[i] = std::make_unique<SliderAttachment> (
            processor.apvts, ParamIDs::comb (ParamIDs::dispParams[i], c), dispKnobs[i]->slider);
    }

    // Reset first: if the comb has no "dispPost" parameter the attachment stays empty and the
    // PRE/POST buttons are left as they were.
    dispPostAttachment.reset();
    if (auto* post = combParam ("dispPost", c))
    {
        dispPostAttachment = std::make_unique<juce::ParameterAttachment> (
            *post,
            [this] (float v)
            {
                // The two buttons act as one switch split at 0.5: a value of 1.0 lights POST and
                // 0.0 lights PRE.
                preButton.setToggleState (v < 0.5f, juce::dontSendNotification);
                postButton.setToggleState (v >= 0.5f, juce::dontSendNotification);
            });
        // Pushes the parameter's current value into the buttons now, rather than waiting for its
        // next change.
        dispPostAttachment->sendInitialUpdate();
    }
    outputKnob.repaint();

    kbdAttachment.reset();
    kbdAttachment = std::make_unique<ButtonAttachment> (processor.apvts, ParamIDs::comb ("keytrack", c), kbdButton);

    syncAttachment.reset();
    syncAttachment = std::make_unique<ButtonAttachment> (processor.apvts, ParamIDs::comb ("lfoSync", c), syncButton);
    // -1 marks the rate knob's binding as stale; it is not remade here.
    rateBinding = -1;

    lfoScreen.reloadShape();
    refreshLocks();
    refreshScreenRecord();
}

bool KelvaneEditor::modPage() const
{
    const auto ui = processor.apvts.state.getChildWithName (uiTreeId);
    // A missing UI tree, or any stored value other than 1, means the LFO page.
    return ui.isValid() && (int) ui.getProperty (UiProps::modPage, 0) == 1;
}

void KelvaneEditor::showModPage (int page)
{
    // Stores the page before changing visibility, so modPage reports the new page at once.
    processor.uiState().setProperty (UiProps::modPage, page, nullptr);
    // Only page 1 is the envelope page; every other value shows the LFO controls.
    const bool env = page == 1;

    for (juce::Component* c :
         { (juce::Component*) &lfoScreen, (juce::Component*) &lfoJack, (juce::Component*) &rateKnob,
           (juce::Component*) &syncButton, (juce::Component*) &typeButton })
        c->setVisible (! env);
    envScreen.setVisible (env);
    envJack.setVisible (env);
    for (auto& knob : envKnobs)
        knob->setVisible (env);

    lfoTab.setToggleState (! env, juce::dontSendNotification);
    envTab.setToggleState (env, juce::dontSendNotification);
    // Repaints the LFO zone grown by 4 units on each side, slightly past its edge.
    content.repaint (Zones::lfo.expanded (4));
}

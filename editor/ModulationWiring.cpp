/*
 * Connects the LFO and envelope screens' callbacks to the processor. The CombSource overloads call
 * the comb source inside every callback, so a screen follows comb changes without being rewired;
 * the int overloads wrap a fixed comb in such a source. The envelope's int overload also binds the
 * handle parameters through bindEnvParameters.
 */
#include "editor/ModulationWiring.h"

#include "processor/ParamIDs.h"

namespace ModulationWiring
{
void wireLfoScreen (kvui::LfoScreen& screen, KelvaneProcessor& processor, CombSource comb)
{
    // Every callback asks comb() afresh, so each read or write goes to the comb shown at that
    // moment.
    screen.getShape = [&processor, comb] { return processor.lfoShape (comb()); };
    screen.onChange = [&processor, comb] (const kv::LfoShape& shape) { processor.setLfoShape (comb(), shape); };
    screen.getPhase = [&processor, comb] { return processor.lfoPhase[comb()].load(); };
    screen.onBegin = [&processor, comb] { processor.beginLfoEdit (comb()); };
    // Ending an edit needs no comb, so onEnd does not call comb().
    screen.onEnd = [&processor] { processor.endLfoEdit(); };
    // Pulls the current comb's shape into the screen at once rather than at its next reload.
    screen.reloadShape();
}

void wireLfoScreen (kvui::LfoScreen& screen, KelvaneProcessor& processor, int comb)
{
    wireLfoScreen (screen, processor, [comb] { return comb; });
}

void wireEnvScreen (kvui::EnvScreen& screen, KelvaneProcessor& processor, CombSource comb)
{
    screen.level = [&processor, comb] { return processor.envLevel[comb()].load(); };
    screen.stage = [&processor, comb] { return processor.envStage[comb()].load(); };
    // True while the processor's current note is 0 or above.
    screen.midiSeen = [&processor] { return processor.currentNote.load() >= 0; };
}

void wireEnvScreen (kvui::EnvScreen& screen, KelvaneProcessor& processor, int comb)
{
    wireEnvScreen (screen, processor, [comb] { return comb; });
    bindEnvParameters (screen, processor, comb);
}

void bindEnvParameters (kvui::EnvScreen& screen, KelvaneProcessor& processor, int comb)
{
    for (size_t i = 0; i < std::size (ParamIDs::envelope); ++i)
        screen.params[i] = processor.apvts.getParameter (ParamIDs::comb (ParamIDs::envelope[i], comb));
    screen.repaint();
}
} // namespace ModulationWiring

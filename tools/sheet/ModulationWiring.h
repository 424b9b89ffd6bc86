#pragma once

// The editor's handlers for the modulation screens, written once for the sheet page and
// the tests: the LFO screen reads and stores the comb's drawn cycle through the
// processor, one undo step per drag; the envelope screen works on the comb's four
// envelope parameters and shows the running envelope.

#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"
#include "ui/EnvScreen.h"
#include "ui/LfoScreen.h"

namespace sheet
{
inline void wireLfoScreen (kvui::LfoScreen& screen, KelvaneProcessor& processor, int comb)
{
    screen.getShape = [&processor, comb] { return processor.lfoShape (comb); };
    screen.onChange = [&processor, comb] (const kv::LfoShape& shape) { processor.setLfoShape (comb, shape); };
    screen.getPhase = [&processor, comb] { return processor.lfoPhase[comb].load(); };
    screen.onBegin = [&processor, comb] { processor.beginLfoEdit (comb); };
    screen.onEnd = [&processor]
    {
        processor.lfoEditOpen = false;
        processor.flushUndo();
    };
    screen.reloadShape();
}

inline void wireEnvScreen (kvui::EnvScreen& screen, KelvaneProcessor& processor, int comb)
{
    const char* ids[] = { "envAttack", "envDecay", "envSustain", "envRelease" };
    for (int i = 0; i < 4; ++i)
        screen.params[i] = processor.apvts.getParameter (ParamIDs::comb (ids[i], comb));

    screen.level = [&processor, comb] { return processor.envLevel[comb].load(); };
    screen.stage = [&processor, comb] { return processor.envStage[comb].load(); };
    screen.midiSeen = [&processor] { return processor.currentNote.load() >= 0; };
    screen.repaint();
}
} // namespace sheet

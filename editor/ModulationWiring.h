#pragma once

// How the modulation screens talk to the processor: the LFO screen reads and stores the
// comb's drawn cycle, one undo step per drag; the envelope screen works on the comb's four
// envelope parameters and shows the running envelope. Whatever shows these screens wires
// them here, so they behave as they do in the editor.

#include "processor/PluginProcessor.h"
#include "ui/screens/EnvScreen.h"
#include "ui/screens/LfoScreen.h"

#include <functional>

namespace ModulationWiring
{
// The comb the screen shows (0..2), asked each time, as it may change.
using CombSource = std::function<int()>;

void wireLfoScreen (kvui::LfoScreen& screen, KelvaneProcessor& processor, CombSource comb);
void wireLfoScreen (kvui::LfoScreen& screen, KelvaneProcessor& processor, int comb);

// The read-outs follow `comb`; the handles write the parameters of the comb last bound.
void wireEnvScreen (kvui::EnvScreen& screen, KelvaneProcessor& processor, CombSource comb);
void wireEnvScreen (kvui::EnvScreen& screen, KelvaneProcessor& processor, int comb);
void bindEnvParameters (kvui::EnvScreen& screen, KelvaneProcessor& processor, int comb);
} // namespace ModulationWiring

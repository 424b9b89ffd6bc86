// kelvane_state: prints what a saved standalone state holds. See StateReader.h or --help.

#include "tools/e2e/StateReader.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // The processor's parameter tree expects the framework's message thread to exist.
    juce::ScopedJuceInitialiser_GUI framework;
    return state_reader::run (std::vector<std::string> (argv + 1, argv + argc), std::cout, std::cerr);
}

// render: runs a WAV file through Kelvane offline. See Render.h or `render --help`.

#include "tools/render/Render.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // The parameter tree's timers and the message-thread checks expect the framework to be up.
    juce::ScopedJuceInitialiser_GUI framework;
    return render::run (std::vector<std::string> (argv + 1, argv + argc), std::cout, std::cerr);
}

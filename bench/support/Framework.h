#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bench
{
// The framework, started once for the whole run and never shut down: a static
// initialiser's destructor would run at exit after the framework's own statics are gone.
inline void initialiseFramework()
{
    [[maybe_unused]] static auto* framework = new juce::ScopedJuceInitialiser_GUI();
}
} // namespace bench

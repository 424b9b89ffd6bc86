#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// One framework initialisation for the whole run: the message manager exists and this
// thread is its message thread, as in the application.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Marked as an application (the function is never called) so that the framework installs
    // its X error handlers, as it does in the standalone: a dialog window on a bare X server
    // without a window manager would otherwise end the process on the first missing atom.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

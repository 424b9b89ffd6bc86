#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// A host initialises the framework once and talks to its plug-ins from the message thread:
// this thread is the message thread for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Marked as an application (the function is never called) so that the framework installs
    // its X error handlers: a plug-in's editor on a bare X server without a window manager
    // would otherwise end the process on the first missing atom.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

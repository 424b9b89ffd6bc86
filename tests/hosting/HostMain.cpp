#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// A host initialises the framework once and talks to its plug-ins from the message thread:
// this thread is the message thread for the whole run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

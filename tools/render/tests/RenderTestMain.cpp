#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework is up for the whole run, as in the program: the processor's parameter tree
// expects a message manager.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

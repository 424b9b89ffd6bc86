#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// A fresh temporary HOME for as long as it lives, so the user's application-data folder
// (~/.config) is the test's own.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        root.createDirectory();
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        root.deleteRecursively();
    }
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("kelvane-home-" + juce::Uuid().toString());

private:
    juce::String previous;
};

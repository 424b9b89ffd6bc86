#pragma once

// The canvas: one opaque component of 1240 x 723 units holding every control, scaled to
// the window by a single transform. It paints only what its painter draws (the backdrop).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ContentView : public juce::Component
{
public:
    std::function<void (juce::Graphics&)> painter;

    void paint (juce::Graphics& g) override
    {
        if (painter)
            painter (g);
    }
};

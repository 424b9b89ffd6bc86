#pragma once

// Live pages of the sheet viewer. Each widget family adds its own page from its own
// source file in this folder with a static `sheet::Register`, so the families never
// edit a shared list:
//
//     static sheet::Register tubePage ("TUBE", 400, 420, [] { return std::make_unique<TubePage>(); });
//
// A page is an ordinary component: in the window (`kelvane_sheet --window`) it can be
// clicked, dragged and scrolled like the real thing; `kelvane_sheet --pages DIR` renders
// every page to DIR/<name>@1x.png and @2x.png.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace sheet
{
// A page that moves with time implements this: the window calls `step` on every display
// frame with the time in seconds (the framework's high-resolution counter), the page
// renderer calls it with synthetic times before it takes its pictures.
struct Animated
{
    virtual ~Animated() = default;
    virtual void step (double seconds) = 0;
};

struct Page
{
    juce::String name;
    int width = 0, height = 0;
    std::function<std::unique_ptr<juce::Component>()> make;
};

std::vector<Page>& pages();

struct Register
{
    Register (juce::String name, int width, int height, std::function<std::unique_ptr<juce::Component>()> make);
};

// One window with a tab per page (only the named one when `only` is not empty); closing
// it quits the application. Null when no page has that name.
std::unique_ptr<juce::DocumentWindow> openWindow (const juce::String& only);

// Writes a picture as PNG and prints its path; false (with a line on stderr) when it cannot.
bool writePng (const juce::Image& picture, const juce::File& file);

// Renders every page (only the named one when `only` is not empty) at scale 1 and 2.
int renderPages (const juce::File& folder, const juce::String& only);
} // namespace sheet

// A window's refresh ticks through a real peer on the display, as the shared code compiles the
// framework: they come on the message thread at the display's rate (the framework's fallback
// where the display reports none) while the window has something to do, and rarely when not.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <limits>

#include "tests/ui/UiTestSupport.h"

namespace
{
struct Blank : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

struct TickCount
{
    int ticks = 0, offThread = 0;

    void tick()
    {
        ++ticks;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offThread;
    }
};

double refreshRateOf (const juce::Component& window)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    const int hz = display != nullptr ? juce::roundToInt (display->verticalFrequencyHz.value_or (0.0)) : 0;
    return hz != 0 ? (double) hz : 100.0;
}
} // namespace

TEST (WindowRefresh, TicksComeAtTheDisplaysRateOnTheMessageThread)
{
    Blank window;
    window.setBounds (60, 60, 120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    uitest::pumpMessages (200);

    TickCount count;
    juce::VBlankAttachment attachment (&window, [&count] { count.tick(); });
    const double seconds = 0.6;
    uitest::pumpMessages (juce::roundToInt (1000.0 * seconds));

    // A busy machine may let ticks pass unseen (missed ticks are not made up), but not most of
    // them; a timer descriptor left unread would tick on every turn of the loop.
    const double expected = refreshRateOf (window) * seconds;
    EXPECT_GE (count.ticks, (int) (0.25 * expected)) << "expected about " << expected;
    EXPECT_LE (count.ticks, (int) (1.5 * expected) + 2) << "expected about " << expected;
    EXPECT_EQ (count.offThread, 0);
}

TEST (WindowRefresh, AWindowWithNothingToDoLetsTheMessageThreadSleepUntilARepaint)
{
    struct Counted : Blank
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            Blank::paint (g);
        }
        int paints = 0;
    };
    Counted window;
    window.setBounds (60, 60, 120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    uitest::pumpMessages (300);

    // Each turn of the loop waits for something to handle: ticks at the display's rate would
    // make about one turn a refresh in every stretch. A busy machine may hold back the window's
    // first paints and so its rest, or wake the loop for its own reasons now and then: the
    // quietest of a few stretches counts.
    const double seconds = 0.5;
    int quietest = std::numeric_limits<int>::max();
    for (int stretch = 0; stretch < 4; ++stretch)
    {
        int turns = 0;
        const double start = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() < start + 1000.0 * seconds)
        {
            juce::dispatchNextMessageOnSystemQueue (false);
            ++turns;
        }
        quietest = std::min (quietest, turns);
    }
    EXPECT_LT (quietest, (int) (0.25 * refreshRateOf (window) * seconds));

    const int before = window.paints;
    window.repaint();
    for (int i = 0; i < 200 && window.paints == before; ++i)
        uitest::pumpMessages (10);
    EXPECT_GT (window.paints, before);
}

// A window's refresh ticks through a real peer on the display, as the shared code compiles the
// framework: they come on the message thread at the display's rate (the framework's fallback
// where the display reports none) while the window has something to do, and rarely when not.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// The periods of the process's timer descriptors, in milliseconds, as the kernel reports them:
// what the window's ticks are set to, whatever else wakes the loop on a shared display.
std::vector<double> timerPeriodsMs()
{
    std::vector<double> periods;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/fdinfo"), false, "*", juce::File::findFiles))
    {
        const auto text = entry.getFile().loadFileAsString();
        const int at = text.indexOf ("it_interval: (");
        if (at < 0)
            continue;
        const auto pair = text.substring (at + 14).upToFirstOccurrenceOf (")", false, false);
        const auto secondsPart = pair.upToFirstOccurrenceOf (",", false, false).trim().getLargeIntValue();
        const auto nanosPart = pair.fromFirstOccurrenceOf (",", false, false).trim().getLargeIntValue();
        periods.push_back (1000.0 * (double) secondsPart + 1.0e-6 * (double) nanosPart);
    }
    return periods;
}

bool hasTimerOf (double periodMs)
{
    const auto periods = timerPeriodsMs();
    return std::any_of (periods.begin(), periods.end(),
                        [periodMs] (double p) { return std::abs (p - periodMs) < 0.5; });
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

    // A busy machine may let ticks pass unseen (missed ticks are not made up): only a rate ten
    // times too low fails; a timer descriptor left unread would tick on every turn of the loop.
    const double expected = refreshRateOf (window) * seconds;
    EXPECT_GE (count.ticks, (int) (0.1 * expected)) << "expected about " << expected;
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

    // With nothing to do the ticks slow to a few a second: the loop may sleep. Another client of
    // a shared display may still wake it for its own reasons, so the ticks' period is read from
    // the kernel rather than the loop's turns counted. A busy machine may hold back the window's
    // first paints, and so its rest.
    const double displayPeriod = 1000.0 / refreshRateOf (window), restingPeriod = 250.0;
    for (int i = 0; i < 500 && ! hasTimerOf (restingPeriod); ++i)
        uitest::pumpMessages (10);
    EXPECT_TRUE (hasTimerOf (restingPeriod));
    EXPECT_FALSE (hasTimerOf (displayPeriod));

    const int before = window.paints;
    window.repaint();
    EXPECT_TRUE (hasTimerOf (displayPeriod)) << "a repaint brings the display's rate back at once";
    for (int i = 0; i < 200 && window.paints == before; ++i)
        uitest::pumpMessages (10);
    EXPECT_GT (window.paints, before);
}

// The framework's timers as the shared code compiles them: each callback on the message thread,
// at its period and never sooner, run by the message loop without a timer thread.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <vector>

#include "tests/ui/UiTestSupport.h"

namespace
{
struct Probe : juce::Timer
{
    std::vector<double> times;
    int offThread = 0;

    void timerCallback() override
    {
        times.push_back (juce::Time::getMillisecondCounterHiRes());
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offThread;
    }
};

bool hasThreadNamed (const juce::String& prefix)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().startsWith (prefix))
            return true;
    return false;
}
} // namespace

TEST (FrameworkTimers, FireOnTheMessageThreadAtTheirPeriodsWithoutAThreadOfTheirOwn)
{
    const int periods[] { 5, 16, 33, 100 };
    Probe probes[std::size (periods)];
    for (size_t i = 0; i < std::size (periods); ++i)
        probes[i].startTimer (periods[i]);

    const double seconds = 1.0;
    uitest::pumpMessages (juce::roundToInt (1000.0 * seconds));
    for (auto& probe : probes)
        probe.stopTimer();

    for (size_t i = 0; i < std::size (periods); ++i)
    {
        const auto& times = probes[i].times;
        const double most = 1000.0 * seconds / periods[i];
        // A busy machine may let callbacks pass, or delay one after its countdown was taken so
        // that the next seems early; timers that run early as a rule are a fault.
        EXPECT_GE ((double) times.size(), 0.1 * most) << periods[i] << " ms";
        EXPECT_LE ((double) times.size(), most + 1.0) << periods[i] << " ms";
        EXPECT_EQ (probes[i].offThread, 0) << periods[i] << " ms";
        std::vector<double> gaps;
        for (size_t k = 1; k < times.size(); ++k)
            gaps.push_back (times[k] - times[k - 1]);
        if (! gaps.empty())
        {
            std::nth_element (gaps.begin(), gaps.begin() + (std::ptrdiff_t) (gaps.size() / 2), gaps.end());
            EXPECT_GE (gaps[gaps.size() / 2], periods[i] - 1.5) << periods[i] << " ms, the median gap";
        }
    }

    EXPECT_FALSE (hasThreadNamed ("JUCE Timer"));
}

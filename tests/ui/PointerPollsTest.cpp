// The tooltip window's and the desktop's pointer polls through a real peer on the display, as
// the shared code compiles the framework: they stop while the pointer is over none of the
// application's components, and a tip still shows when the pointer comes back. The pointer's
// crossings reach the peer as the window system's events do, through its mouse handler (real
// pointer moves would reach every window of the suite's shared display).

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "tests/ui/UiTestSupport.h"

namespace
{
struct Tipped : juce::Component, juce::SettableTooltipClient
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

// Both polls are private bases of their classes; a C-style cast still reaches them.
bool polling (juce::TooltipWindow& tips)
{
    return ((juce::Timer&) tips).isTimerRunning();
}

bool desktopPolling()
{
    return ((juce::Timer&) juce::Desktop::getInstance()).isTimerRunning();
}

// Tips show only for the application in front: the focus is taken back whenever another
// program on the shared display took it meanwhile.
bool pumpUntil (juce::ComponentPeer& peer, const std::function<bool()>& done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (! juce::Process::isForegroundProcess())
            peer.grabFocus();
        uitest::pumpMessages (10);
    }
    return done();
}
} // namespace

TEST (PointerPolls, StopWhileThePointerIsAwayAndTheTipShowsWhenItComesBack)
{
    // Far from where the suite's other windows open on the shared display.
    Tipped window;
    window.setTooltip ("a tip");
    window.setBounds (1380, 820, 160, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    juce::TooltipWindow tips (&window, 200);
    uitest::pumpMessages (200);
    ASSERT_NE (window.getPeer(), nullptr);
    window.getPeer()->grabFocus();

    auto& peer = *window.getPeer();
    const juce::Point<float> away (-40.0f, -40.0f), over (80.0f, 60.0f);

    // Each case moves the pointer and says what the polls and the tip do then; the tip is
    // looked at for up to five seconds (the delay is 200 ms, a poll 123 ms; a busy machine is slower).
    struct Case
    {
        const char* what;
        juce::Point<float> pointer;
        bool polls, tip;
    };
    const Case cases[] { { "away at first", away, false, false },
                         { "over the window", over, true, true },
                         { "away again", away, false, false },
                         { "back", over, true, true } };

    for (const auto& c : cases)
    {
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, c.pointer, {},
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
        const bool settled = pumpUntil (
            peer, [&] { return polling (tips) == c.polls && desktopPolling() == c.polls && tips.isVisible() == c.tip; },
            5000);
        EXPECT_TRUE (settled) << c.what << ": tooltip poll " << polling (tips) << ", desktop poll " << desktopPolling()
                              << ", tip shown " << tips.isVisible();
    }
}

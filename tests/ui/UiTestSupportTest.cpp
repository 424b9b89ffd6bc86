/*
 * Checks the helpers against a probe component: gestures reach each handler, drag distances are
 * measured from the press, releases carry no button, paintAt scales its image, and pumping
 * delivers queued asynchronous calls.
 */
#include "tests/ui/UiTestSupport.h"
#include <gtest/gtest.h>
namespace
{
struct Probe : juce::Component
{
    int downs = 0, drags = 0, ups = 0, dbl = 0;
    float lastDy = 0;
    // Starts true, so the check that a release has no button fails if no release arrives.
    bool upHadButton = true;
    void mouseDown (const juce::MouseEvent& e) override
    {
        ++downs;
        EXPECT_TRUE (e.mods.isLeftButtonDown());
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        ++drags;
        lastDy = (float) e.getDistanceFromDragStartY();
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        ++ups;
        upHadButton = e.mods.isAnyMouseButtonDown();
    }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++dbl; }
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::red);
        g.fillRect (2, 2, 4, 4);
    }
};
} // namespace
TEST (UiTestSupport, GesturesReachTheHandlersWithDragDistances)
{
    Probe p;
    p.setSize (10, 10);
    uitest::Gesture gst (p);
    gst.down ({ 5, 5 });
    gst.drag ({ 5, -15 });
    gst.up();
    EXPECT_EQ (p.downs, 1);
    EXPECT_EQ (p.drags, 1);
    EXPECT_EQ (p.ups, 1);
    // Down at y 5, dragged to y -15: -15 - 5 gives -20.
    EXPECT_FLOAT_EQ (p.lastDy, -20.0f);
    EXPECT_FALSE (p.upHadButton);
    gst.doubleClick ({ 1, 1 });
    EXPECT_EQ (p.dbl, 1);
    // One down from the first gesture plus two from doubleClick.
    EXPECT_EQ (p.downs, 3);
    const auto img = uitest::paintAt (p, 2.0f);
    EXPECT_EQ (img.getWidth(), 20);
    // At scale 2, point (3, 3) is pixel (6, 6), inside the red square's pixels 4 to 12.
    EXPECT_EQ (uitest::pixelAt (img, 2.0f, 3, 3), juce::Colours::red);
    EXPECT_TRUE (uitest::pixelAt (img, 2.0f, 8, 8).isTransparent());
}

TEST (UiTestSupport, PumpingDeliversAsynchronousCallbacks)
{
    bool called = false;
    juce::MessageManager::callAsync ([&] { called = true; });
    uitest::pumpMessages (100);
    EXPECT_TRUE (called);
}

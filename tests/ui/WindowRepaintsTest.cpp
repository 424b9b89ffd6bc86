// The window's repaints through a real peer on the display: the framework (as the shared code
// compiles it) clears the window's reused image before painting a region, except under opaque
// components that paint every pixel of it again.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/ui/UiTestSupport.h"

namespace
{
// Sees the window's image as the repaint manager hands it over, cleared or not, and stamps all
// of it opaque, so that the next paint tells the pixels cleared in between (transparent) from
// those left as they were (opaque: the stamp, or what was painted over it).
struct ClearProbe : juce::LookAndFeel_V4
{
    std::unique_ptr<juce::LowLevelGraphicsContext>
    createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                           const juce::RectangleList<int>& region) override
    {
        ++paints;
        cleared.clear();
        painted = region;
        painted.offsetAll (-origin);

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        const auto isClear = [&] (int x, int y)
        { return pixels.getPixelColour (x + origin.x, y + origin.y).getAlpha() == 0; };
        for (const auto& r : painted)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight();)
                {
                    const int start = x;
                    while (x < r.getRight() && isClear (x, y))
                        ++x;
                    if (x > start)
                        cleared.add ({ start, y, x - start, 1 });
                    else
                        ++x;
                }

        auto stamped = image;
        stamped.clear (stamped.getBounds(), juce::Colours::orange);
        return juce::LookAndFeel_V4::createGraphicsContext (image, origin, region);
    }

    int paints = 0;
    juce::RectangleList<int> painted, cleared; // window pixels
};

struct Plain : juce::Component
{
    explicit Plain (juce::Colour c)
        : colour (c)
    {
    }
    void paint (juce::Graphics& g) override
    {
        if (! colour.isTransparent())
            g.fillAll (colour);
    }
    juce::Colour colour;
};

struct Child
{
    explicit Child (juce::Rectangle<int> b, bool isOpaque = true)
        : bounds (b)
        , opaque (isOpaque)
    {
    }

    Child at (float a) const
    {
        return with ([a] (Child& c) { c.alpha = a; });
    }
    Child hidden() const
    {
        return with ([] (Child& c) { c.visible = false; });
    }
    Child moved() const
    {
        return with ([] (Child& c) { c.transformed = true; });
    }
    Child holding (Child inner) const
    {
        return with ([&] (Child& c) { c.children.push_back (inner); });
    }

    juce::Rectangle<int> bounds; // in its parent
    bool opaque;
    float alpha = 1.0f;
    bool visible = true;
    bool transformed = false;
    std::vector<Child> children;

private:
    template <typename Change>
    Child with (Change change) const
    {
        auto c = *this;
        change (c);
        return c;
    }
};

struct Case
{
    const char* what;
    bool windowOpaque;
    std::vector<Child> children;
    std::vector<juce::Rectangle<int>> leftUncleared; // window pixels
};

void addChildren (juce::Component& parent, const std::vector<Child>& children,
                  std::vector<std::unique_ptr<Plain>>& owned)
{
    for (const auto& c : children)
    {
        auto& comp = *owned.emplace_back (std::make_unique<Plain> (c.opaque ? juce::Colours::red : juce::Colour()));
        comp.setOpaque (c.opaque);
        comp.setBounds (c.bounds);
        comp.setAlpha (c.alpha);
        if (c.transformed)
            comp.setTransform (juce::AffineTransform::translation (1.0f, 0.0f));
        parent.addChildComponent (comp);
        comp.setVisible (c.visible);
        addChildren (comp, c.children, owned);
    }
}

// Lets a shown window's first paints settle, then repaints all of it once.
void repaintOnceSettled (juce::Component& window, ClearProbe& probe)
{
    const auto waitForPaint = [&probe] (int after)
    {
        for (int i = 0; i < 200 && probe.paints <= after; ++i)
            uitest::pumpMessages (10);
    };
    waitForPaint (0);
    uitest::pumpMessages (200);

    window.repaint();
    waitForPaint (probe.paints);
}

// Pixels of `region` that are in `a` but not in `b`, as a count (0 when they agree there).
int pixelsDiffering (const juce::RectangleList<int>& region, const juce::RectangleList<int>& a,
                     const juce::RectangleList<int>& b)
{
    juce::RectangleList<int> onlyA (a), onlyB (b);
    onlyA.subtract (b);
    onlyB.subtract (a);
    onlyA.add (onlyB);
    onlyA.clipTo (region);

    int n = 0;
    for (const auto& r : onlyA)
        n += r.getWidth() * r.getHeight();
    return n;
}
} // namespace

TEST (WindowRepaints, ClearEverythingButWhatOpaqueComponentsInsideTheWindowCover)
{
    const juce::Rectangle<int> window (0, 0, 120, 80);
    const Child seeThrough ({ 20, 0, 100, 80 }, false);
    const Child opaque ({ 10, 10, 50, 30 });

    const std::vector<Case> cases {
        // The window's own component is not trusted: an opaque one may leave pixels unpainted
        // (the framework's alert window leaves the corners of its rounded box).
        { "an opaque window alone", true, {}, {} },
        { "an opaque child", true, { opaque }, { opaque.bounds } },
        { "an opaque child in a see-through window", false, { opaque }, {} },
        { "an opaque child partly outside the window", true, { Child ({ 90, 50, 60, 60 }) }, { { 90, 50, 30, 30 } } },
        { "an opaque grandchild, cut by its see-through parent",
          true,
          { seeThrough.holding (Child ({ -10, 10, 40, 20 })) },
          { { 20, 10, 30, 20 } } },
        { "two opaque children",
          true,
          { Child ({ 0, 0, 30, 80 }), Child ({ 60, 20, 60, 20 }) },
          { { 0, 0, 30, 80 }, { 60, 20, 60, 20 } } },
        { "an opaque child at half alpha", true, { opaque.at (0.5f) }, {} },
        { "a hidden opaque child", true, { opaque.hidden() }, {} },
        { "a transformed opaque child", true, { opaque.moved() }, {} },
        { "a see-through child", true, { seeThrough }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClearProbe probe;
        Plain top (c.windowOpaque ? juce::Colours::darkgrey : juce::Colour());
        top.setOpaque (c.windowOpaque);
        top.setBounds (window.withPosition (40, 40));
        std::vector<std::unique_ptr<Plain>> children;
        addChildren (top, c.children, children);

        top.setLookAndFeel (&probe);
        top.addToDesktop (0);
        top.setVisible (true);
        repaintOnceSettled (top, probe);
        ASSERT_GE (probe.paints, 2) << "the window was never repainted";
        EXPECT_EQ (probe.painted.getBounds(), window) << "the whole window is repainted";

        juce::RectangleList<int> expectedCleared (window);
        for (const auto& r : c.leftUncleared)
            expectedCleared.subtract (r);
        EXPECT_EQ (pixelsDiffering (probe.painted, probe.cleared, expectedCleared), 0)
            << "cleared " << probe.cleared.getBounds().toString() << " in " << probe.cleared.getNumRectangles()
            << " rectangles";

        top.removeFromDesktop();
        top.setLookAndFeel (nullptr);
    }
}

// The framework's own alert window, as the editor's save dialog opens it: its rounded box does
// not paint the window's corners, which stay cleared.
TEST (WindowRepaints, AnAlertWindowsCornersStayCleared)
{
    ClearProbe probe;
    juce::AlertWindow alert ("SAVE", "Name:", juce::MessageBoxIconType::NoIcon);
    alert.addTextEditor ("name", "text", {});
    alert.addButton ("SAVE", 1);
    alert.setLookAndFeel (&probe);
    alert.setVisible (true);
    repaintOnceSettled (alert, probe);

    ASSERT_TRUE (alert.isOpaque());
    const auto bounds = alert.getLocalBounds();
    ASSERT_TRUE (probe.painted.containsRectangle (bounds));
    for (const auto corner :
         { bounds.getTopLeft(), bounds.getTopRight() - juce::Point<int> (1, 0),
           bounds.getBottomLeft() - juce::Point<int> (0, 1), bounds.getBottomRight() - juce::Point<int> (1, 1) })
        EXPECT_TRUE (probe.cleared.containsPoint (corner)) << corner.toString();

    // Nothing inside it is opaque (its text field and keys draw over the box): all is cleared.
    EXPECT_EQ (pixelsDiffering (probe.painted, probe.cleared, juce::RectangleList<int> (bounds)), 0);
    alert.setLookAndFeel (nullptr);
}

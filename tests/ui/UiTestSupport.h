#pragma once

// Synthetic mouse events and paint probes for widget tests: no window, no real mouse.
// Events are delivered by calling the component's handlers directly, the way the
// framework would after its own hit test.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace juce
{
// The framework's own step of its message loop (not in its headers on every platform).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace uitest
{
// Delivers what is waiting in the message queue (asynchronous callbacks, modal results),
// for at most `milliseconds`.
inline void pumpMessages (int milliseconds = 50)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// A mouse event on `target` at `pos` (target's coordinates). `downPos` is where the
// button went down (for drags, getDistanceFromDragStart and friends).
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> pos, juce::ModifierKeys mods = {},
                                    juce::Point<float> downPos = {}, int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPos, now, clicks,
                             dragged);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

inline juce::ModifierKeys withLeft (int extraFlags)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extraFlags);
}

// One press, drag and release: down at `from`, drags through `path`, up at the last point
// (or at `from` when the path is empty). Modifiers are held for the whole gesture.
struct Gesture
{
    explicit Gesture (juce::Component& t, juce::ModifierKeys m = leftButton)
        : target (t)
        , mods (m)
    {
    }

    juce::Component& target;
    juce::ModifierKeys mods;

    void down (juce::Point<float> p, int clicks = 1)
    {
        start = last = p;
        dragged = false;
        target.mouseDown (mouseEvent (target, p, mods, start, clicks, false));
    }

    void drag (juce::Point<float> p)
    {
        last = p;
        dragged = true;
        target.mouseDrag (mouseEvent (target, p, mods, start, 1, true));
    }

    void up (int clicks = 1)
    {
        // The framework reports the release without the button that was released.
        const auto released = mods.withoutMouseButtons();
        target.mouseUp (mouseEvent (target, last, released, start, clicks, dragged));
    }

    void click (juce::Point<float> p)
    {
        down (p);
        up();
    }

    // The framework's order for a double-click: down, up, down (clicks 2), up, double-click.
    void doubleClick (juce::Point<float> p)
    {
        click (p);
        down (p, 2);
        up (2);
        target.mouseDoubleClick (mouseEvent (target, p, mods.withoutMouseButtons(), p, 2, false));
    }

    juce::Point<float> start, last;
    bool dragged = false;
};

inline void wheel (juce::Component& target, juce::Point<float> p, float deltaX, float deltaY)
{
    juce::MouseWheelDetails w;
    w.deltaX = deltaX;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    target.mouseWheelMove (mouseEvent (target, p, {}, p, 0, false), w);
}

// The component painted as the window would paint it (children included), at a device
// scale: the image has width x scale by height x scale pixels.
inline juce::Image paintAt (juce::Component& c, float scale, juce::Colour background = juce::Colours::transparentBlack)
{
    const int w = juce::jmax (1, juce::roundToInt ((float) c.getWidth() * scale));
    const int h = juce::jmax (1, juce::roundToInt ((float) c.getHeight() * scale));
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    g.addTransform (juce::AffineTransform::scale (scale));
    if (! background.isTransparent())
        g.fillAll (background);
    c.paintEntireComponent (g, true);
    return img;
}

// True when both images have the same size and every pixel is equal.
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The highest alpha along the image's outermost pixels: 0 when what was painted fades out
// before the component's edge instead of being cut by it.
inline int edgeAlpha (const juce::Image& img)
{
    int most = 0;
    const int w = img.getWidth(), h = img.getHeight();
    for (int x = 0; x < w; ++x)
        most = juce::jmax (most, (int) img.getPixelAt (x, 0).getAlpha(), (int) img.getPixelAt (x, h - 1).getAlpha());
    for (int y = 0; y < h; ++y)
        most = juce::jmax (most, (int) img.getPixelAt (0, y).getAlpha(), (int) img.getPixelAt (w - 1, y).getAlpha());
    return most;
}

// The largest difference of any premultiplied channel between the pixels of `part` and
// those of `whole` offset by (dx, dy). (Premultiplied: a nearly clear pixel's colour says
// next to nothing.)
inline int largestDifference (const juce::Image& part, const juce::Image& whole, int dx, int dy)
{
    int most = 0;
    for (int y = 0; y < part.getHeight(); ++y)
        for (int x = 0; x < part.getWidth(); ++x)
        {
            const auto a = part.getPixelAt (x, y).getPixelARGB(), b = whole.getPixelAt (x + dx, y + dy).getPixelARGB();
            most = juce::jmax (most, std::abs ((int) a.getRed() - (int) b.getRed()),
                               std::abs ((int) a.getGreen() - (int) b.getGreen()),
                               juce::jmax (std::abs ((int) a.getBlue() - (int) b.getBlue()),
                                           std::abs ((int) a.getAlpha() - (int) b.getAlpha())));
        }
    return most;
}

// The pixel under a point given in component units.
inline juce::Colour pixelAt (const juce::Image& img, float scale, float x, float y)
{
    return img.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}
} // namespace uitest

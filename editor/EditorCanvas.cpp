#include "editor/PluginEditor.h"

#include "editor/NativeWindow.h"
#include "editor/Zones.h"

#include <cmath>
#include <ctime>

namespace
{
constexpr double minScale = 0.6, maxScale = 1.75;

// The canvas at the largest scale that fits the window, centred on whole pixels. A host may
// impose a size of another proportion than the panel's; the rest shows the outside colour.
// A size made from a scale (rounded to whole pixels) keeps that scale.
struct CanvasFit
{
    float scale = 1.0f, x = 0.0f, y = 0.0f;

    static float fittedScale (int width, int height)
    {
        const float byWidth = (float) width / (float) Zones::canvasWidth;
        return (float) Zones::canvasHeight * byWidth <= (float) height + 0.5f
            ? byWidth
            : (float) height / (float) Zones::canvasHeight;
    }

    CanvasFit (int width, int height)
        : scale (fittedScale (width, height))
        , x (std::round (((float) width - (float) Zones::canvasWidth * scale) * 0.5f))
        , y (std::round (((float) height - (float) Zones::canvasHeight * scale) * 0.5f))
    {
    }

    juce::AffineTransform transform() const { return juce::AffineTransform::scale (scale).translated (x, y); }
};

// The CPU time the calling thread has used, in seconds; negative where it cannot be read.
double messageThreadSeconds()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    timespec t {};
    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
#endif
    return -1.0;
}

// The component drawn as Component::createComponentSnapshot draws its whole area at `scale`,
// into `kept` when that is a picture of the same size and format that nothing else holds: a
// fresh image of the canvas is megabytes of new pages, faulted in and cleared on every refresh.
juce::Image snapshotInto (juce::Image kept, juce::Component& c, float scale)
{
    const auto area = c.getLocalBounds();
    if (area.isEmpty())
        return {};

    const int w = juce::roundToInt (scale * (float) area.getWidth());
    const int h = juce::roundToInt (scale * (float) area.getHeight());
    const auto format = c.isOpaque() ? juce::Image::RGB : juce::Image::ARGB;
    juce::Image image;
    if (kept.isValid() && kept.getFormat() == format && kept.getWidth() == w && kept.getHeight() == h
        && kept.getReferenceCount() == 1)
    {
        image = std::move (kept);
        image.clear (image.getBounds());
    }
    else
    {
        kept = {};
        image = juce::Image (format, w, h, true);
    }

    juce::Graphics g (image);
    if (w != c.getWidth() || h != c.getHeight())
        g.addTransform (
            juce::AffineTransform::scale ((float) w / (float) area.getWidth(), (float) h / (float) area.getHeight()));
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace

void KelvaneEditor::setInitialSize()
{
    // A stored scale that is not a number counts as 1, so the first size is always sane.
    double scale = (double) processor.uiState().getProperty (UiProps::scale, 1.0);
    if (! std::isfinite (scale))
        scale = 1.0;
    scale = juce::jlimit (minScale, maxScale, scale);

    setResizable (true, true);
    // The window's limits are the canvas at the scale limits.
    setResizeLimits (
        juce::roundToInt (Zones::canvasWidth * minScale), juce::roundToInt (Zones::canvasHeight * minScale),
        juce::roundToInt (Zones::canvasWidth * maxScale), juce::roundToInt (Zones::canvasHeight * maxScale));
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) Zones::canvasWidth / (double) Zones::canvasHeight);

    setSize (juce::roundToInt (Zones::canvasWidth * scale), juce::roundToInt (Zones::canvasHeight * scale));
    settingInitialBounds = false;
    setCanvasTransform();
}

void KelvaneEditor::setCanvasTransform()
{
    if (getWidth() > 0 && getHeight() > 0)
        content.setTransform (CanvasFit (getWidth(), getHeight()).transform());
}

void KelvaneEditor::storeScale()
{
    if (getWidth() >= 1 && getHeight() >= 1)
        processor.uiState().setProperty (UiProps::scale, (double) CanvasFit (getWidth(), getHeight()).scale, nullptr);
}

void KelvaneEditor::resized()
{
    if (! settingInitialBounds && getWidth() > 0 && isShowing())
    {
        if (! liveResize)
        {
            if (gestureShot.isNull())
                captureGestureShot();
            shotRefresh.stopTimer();
            liveResize = true;
            stopTimer();
            content.setVisible (false);
        }
        repaint();
        resizeSettle.startTimer (150);
        return;
    }

    setCanvasTransform();
    if (! settingInitialBounds)
        storeScale();
}

void KelvaneEditor::commitResize()
{
    liveResize = false;
    setCanvasTransform();
    content.setVisible (true);
    startFrames (33);
    storeScale();
    repaint();
    gestureShot = {};
    if (! liveResize)
        shotRefresh.startTimer (600);
}

void KelvaneEditor::captureGestureShot()
{
    if (liveResize || getWidth() < 1)
        return;

    const auto t = content.getTransform();
    const float canvasScale = t.isIdentity() ? 1.0f : t.mat00;
    float scale = juce::jmax (juce::Component::getApproximateScaleFactorForComponent (this), 1.0f) * canvasScale;
    scale = juce::jlimit (0.25f, 4000.0f / (float) Zones::canvasWidth, scale);

    const double cpuBefore = messageThreadSeconds();
    capturingShot = true;
    gestureShot = snapshotInto (std::move (gestureShot), content, scale);
    capturingShot = false;
    // One picture of the whole canvas, not frames falling behind: the frame pacing leaves its
    // time out, or the frame after it would be dropped.
    if (frameCpuMark >= 0.0 && cpuBefore >= 0.0)
        frameCpuMark += messageThreadSeconds() - cpuBefore;
}

void KelvaneEditor::paint (juce::Graphics& g)
{
    if (liveResize && gestureShot.isValid() && getWidth() > 0 && getHeight() > 0)
    {
        // The picture of the canvas where the canvas will be; a window of another proportion
        // shows the outside colour around it.
        const CanvasFit fit (getWidth(), getHeight());
        g.fillAll (kvui::outside);
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (
            gestureShot,
            juce::AffineTransform::scale ((float) Zones::canvasWidth * fit.scale / (float) gestureShot.getWidth(),
                                          (float) Zones::canvasHeight * fit.scale / (float) gestureShot.getHeight())
                .translated (fit.x, fit.y));
        return;
    }
    // Only the strips the canvas leaves uncovered: the framework paints a parent under a
    // transformed child, so a full fill would be covered again by the backdrop every frame.
    const auto canvas = content.getBounds().toFloat().transformedBy (content.getTransform());
    if (content.isVisible())
        g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom (
            (int) std::ceil (canvas.getX()), (int) std::ceil (canvas.getY()), (int) std::floor (canvas.getRight()),
            (int) std::floor (canvas.getBottom())));
    if (! g.isClipEmpty())
        g.fillAll (kvui::outside);
}

void KelvaneEditor::mouseUp (const juce::MouseEvent&)
{
    if (! liveResize)
        shotRefresh.startTimer (600);
}

bool KelvaneEditor::keyPressed (const juce::KeyPress& key)
{
    if ((key.getKeyCode() | 0x20) == 'z' && key.getModifiers().isCommandDown())
    {
        doUndo (key.getModifiers().isShiftDown());
        return true;
    }
    return false;
}

KelvaneEditor::FocusKeeper::FocusKeeper (KelvaneEditor& e)
    : juce::ComponentMovementWatcher (&e)
    , editor (e)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KelvaneEditor::FocusKeeper::~FocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void KelvaneEditor::FocusKeeper::globalFocusChanged (juce::Component*)
{
    takeFocus();
}

void KelvaneEditor::FocusKeeper::takeFocus()
{
    if (! editor.isShowing() || editor.hasKeyboardFocus (false) || editor.isCurrentlyBlockedByAnotherModalComponent())
        return;

    auto* peer = editor.getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return;

    // The window itself (it takes the focus when it comes to the front with nothing inside
    // it focused before), nobody (the focus was let go), or something else of the window
    // that takes no text, such as the host's or the standalone's own buttons.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr
        || (focused->getTopLevelComponent() == editor.getTopLevelComponent()
            && dynamic_cast<juce::TextInputTarget*> (focused) == nullptr))
        editor.grabKeyboardFocus();
}

void KelvaneEditor::startFrames (int periodMs)
{
    framePeriod = periodMs;
    frameDue = -1.0;
    if (! paused && ! liveResize)
        startTimer (periodMs);
}

void KelvaneEditor::scheduleNextFrame (double now)
{
    // The framework counts a timer's period from the moment its callback ran, so a callback
    // that waited behind a paint pushed every later frame back (16 ms frames came 19-20 ms
    // apart). Each wait is aimed at the next frame's due time instead; one that fell more
    // than a period behind starts a new grid from now.
    if (paused || liveResize)
        return;
    const double period = 0.001 * framePeriod;
    frameDue = (frameDue < 0.0 || now - frameDue > period) ? now + period : frameDue + period;
    startTimer (juce::jlimit (1, framePeriod, juce::roundToInt ((frameDue - now) * 1000.0)));
}

bool KelvaneEditor::canBeSeen() const
{
    return isShowing() && NativeWindow::isViewable (*this);
}

void KelvaneEditor::pauseFrames()
{
    if (paused)
        return;
    paused = true;
    stopTimer();
    shotRefresh.stopTimer();
    tube.setAnimating (false);
    showWatch.startTimer (250);
}

void KelvaneEditor::resumeFrames()
{
    if (! paused)
        return;
    paused = false;
    showWatch.stopTimer();
    framesToVisibilityCheck = 0;
    frameCpuMark = -1.0;
    // Everything moves on from the same moment: the frame, the screen and the tube.
    tick (clock());
    tube.setAnimating (true);
    startFrames (framePeriod);
    if (! liveResize)
        shotRefresh.startTimer (600);
}

bool KelvaneEditor::frameWouldQueue()
{
    const double cpu = messageThreadSeconds(), wall = clock();
    const double busy = cpu - frameCpuMark, span = wall - frameWallMark;
    const bool first = frameCpuMark < 0.0 || cpu < 0.0;
    frameCpuMark = cpu;
    frameWallMark = wall;
    // Over three quarters of the time since the last frame went to work (painting, input):
    // this frame waits for the next, so input and window requests are served first.
    return ! first && span > 0.0 && busy > 0.75 * span;
}

void KelvaneEditor::timerCallback()
{
    // Looking costs a round trip to the window system: a few times a second is enough.
    if (--framesToVisibilityCheck <= 0)
    {
        framesToVisibilityCheck = 8;
        if (! canBeSeen())
        {
            pauseFrames();
            return;
        }
    }

    const double now = clock();
    if (! frameWouldQueue())
    {
        tick (now);
        // Shown now: left to the window's refresh ticks (a timer of their own, 100 Hz where
        // the display reports no rate), a frame waited up to a tick and two frames could
        // meet in one paint, showing about 50 of the 62.5 frames a second after GENERATE.
        NativeWindow::paintPendingNow (*this);
    }
    if (tube.now - tube.zapTime >= kvui::Tube::flashSeconds && framePeriod < 33)
        startFrames (33);
    else
        scheduleNextFrame (clock()); // the wait runs from here, after the frame's own work
}

KelvaneEditor::~KelvaneEditor()
{
    resizeSettle.stopTimer();
    shotRefresh.stopTimer();
    showWatch.stopTimer();
    content.removeMouseListener (this);
    stopTimer();
    rateKnob.slider.removeListener (&rateDrag);
    // A menu or dialog that is still open must not call back into a destroyed editor:
    // their callbacks hold safe pointers, and the dialog goes with the editor.
    dialog.reset();
}

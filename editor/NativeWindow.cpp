// The X11 declarations are kept to this file: their macros clash with ordinary names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/NativeWindow.h"

bool NativeWindow::isViewable (const juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return true;

    // A host hides a plug-in's window by unmapping its own window around it: ours then stays
    // mapped but is no longer viewable.
    XWindowAttributes attributes {};
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) peer->getNativeHandle(), &attributes)
        == 0)
        return true;
    return attributes.map_state == IsViewable;
#else
    return ! peer->isMinimised();
#endif
}

void NativeWindow::paintPendingNow (const juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;

#if JUCE_LINUX || JUCE_BSD
    // A paint sent at the last refresh tick is usually on the screen by now: its word has mostly
    // arrived and only needs reading; when it has not, one round trip to the server brings it
    // (the server answers in order).
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) peer->getNativeHandle();
    if (windowSystem != nullptr && windowSystem->getDisplay() != nullptr
        && windowSystem->getNumPaintsPendingForWindow (window) > 0)
    {
        windowSystem->processPendingPaintsForWindow (window);
        if (windowSystem->getNumPaintsPendingForWindow (window) > 0)
        {
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
            }
            windowSystem->processPendingPaintsForWindow (window);
        }
    }
#endif
    peer->performAnyPendingRepaintsNow();
}

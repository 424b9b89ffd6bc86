/* e2e_x11: the few X11 requests the end-to-end script needs beyond xdotool.
 *
 *   e2e_x11 atoms            interns WM_PROTOCOLS and WM_DELETE_WINDOW on $DISPLAY
 *   e2e_x11 accepts-close W  exit 0 when window W lists WM_DELETE_WINDOW in WM_PROTOCOLS
 *   e2e_x11 close W          asks window W to close, as a window manager's close button does
 *   e2e_x11 expose W         makes the server send window W exposure events for all of it
 *   e2e_x11 iconify W        minimises window W as a window manager does (WM_STATE iconic, unmapped)
 *   e2e_x11 deiconify W      shows it again (WM_STATE normal, mapped)
 *   e2e_x11 frames W X Y WIDTH HEIGHT SECONDS
 *                            watches window W for SECONDS and prints "FRAMES PER_SECOND LONGEST_MS":
 *                            how many times the application drew into the rectangle (window
 *                            pixels), how often a second, and the longest wait between two draws
 *
 * Without a window manager nobody interns the two atoms, and the framework only announces
 * (and answers) the close protocol when they exist as it starts: the script runs `atoms` on a
 * server started with -noreset first, so they outlive this short-lived client.
 *
 * Exit status: 0 done, 1 the window does not take the close request, 2 usage or X error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static int xErrorSeen = 0;

static int onXError(Display* display, XErrorEvent* event)
{
    char text[256];
    XGetErrorText(display, event->error_code, text, sizeof text);
    fprintf(stderr, "e2e_x11: X error: %s (request %d)\n", text, event->request_code);
    xErrorSeen = 1;
    return 0;
}

static int usage(void)
{
    fprintf(stderr, "usage: e2e_x11 atoms | accepts-close WINDOW | close WINDOW | expose WINDOW | iconify WINDOW\n"
                    "       | deiconify WINDOW | frames WINDOW X Y WIDTH HEIGHT SECONDS\n");
    return 2;
}

static int parseWindow(const char* text, Window* out)
{
    char* end = NULL;
    errno = 0;
    const unsigned long value = strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value == 0)
    {
        fprintf(stderr, "e2e_x11: not a window id: %s\n", text);
        return 0;
    }
    *out = (Window) value;
    return 1;
}

/* 1 when the window lists WM_DELETE_WINDOW among its protocols, 0 when not, -1 on an X error. */
static int acceptsClose(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = NULL;
    int count = 0;
    int found = 0;
    if (XGetWMProtocols(display, window, &protocols, &count))
    {
        for (int i = 0; i < count; ++i)
            if (protocols[i] == deleteWindow)
                found = 1;
        XFree(protocols);
    }
    XSync(display, False);
    return xErrorSeen ? -1 : found;
}

static double monotonicSeconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

/* The frames drawn into a rectangle of a window: every drawing request the server carries out
 * reports its damaged rectangles; those that reach the rectangle within a few milliseconds of
 * each other are one frame (the framework blits a frame's regions back to back). */
static int countFrames(Display* display, Window window, const XRectangle* area, double seconds)
{
    int eventBase = 0, errorBase = 0;
    if (! XDamageQueryExtension(display, &eventBase, &errorBase))
    {
        fprintf(stderr, "e2e_x11: the server has no DAMAGE extension\n");
        return 2;
    }
    const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    if (xErrorSeen)
        return 2;

    /* Times are taken as the events arrive: the server stamps them with a clock it only
     * moves on input. */
    const double join = 0.004;
    long frames = 0;
    double first = 0.0, last = 0.0, longest = 0.0;
    const double end = monotonicSeconds() + seconds;
    for (;;)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != eventBase + XDamageNotify)
                continue;
            const XDamageNotifyEvent* d = (const XDamageNotifyEvent*) &event;
            const XRectangle* r = &d->area;
            if (r->x >= area->x + area->width || area->x >= r->x + r->width || r->y >= area->y + area->height
                || area->y >= r->y + r->height)
                continue;
            const double t = monotonicSeconds();
            if (frames == 0)
                first = t;
            else if (t - last <= join)
            {
                last = t;
                continue;
            }
            else if (t - last > longest)
                longest = t - last;
            last = t;
            ++frames;
        }
        const double left = end - monotonicSeconds();
        if (left <= 0.0)
            break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        struct timeval wait = { (time_t) left, (suseconds_t) ((left - (double) (time_t) left) * 1e6) };
        select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &wait);
    }
    XDamageDestroy(display, damage);

    /* The rate over the span between the first and the last frame seen. */
    const double span = frames > 1 ? last - first : 0.0;
    printf("%ld %.1f %.0f\n", frames, span > 0.0 ? (double) (frames - 1) / span : 0.0, 1000.0 * longest);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const char* command = argv[1];
    if (strcmp(command, "frames") == 0)
    {
        Window window = 0;
        char* end = NULL;
        const double seconds = argc == 8 ? strtod(argv[7], &end) : 0.0;
        if (argc != 8 || ! parseWindow(argv[2], &window) || end == argv[7] || ! (seconds > 0.0))
            return usage();
        const XRectangle area = { (short) atoi(argv[3]), (short) atoi(argv[4]), (unsigned short) atoi(argv[5]),
                                  (unsigned short) atoi(argv[6]) };
        Display* display = XOpenDisplay(NULL);
        if (display == NULL)
            return 2;
        XSetErrorHandler(onXError);
        const int status = countFrames(display, window, &area, seconds);
        XCloseDisplay(display);
        return status;
    }
    const int expose = strcmp(command, "expose") == 0;
    const int iconify = strcmp(command, "iconify") == 0, deiconify = strcmp(command, "deiconify") == 0;
    const int needsWindow = expose || iconify || deiconify || strcmp(command, "close") == 0
                            || strcmp(command, "accepts-close") == 0;
    if (needsWindow ? argc != 3 : (strcmp(command, "atoms") != 0 || argc != 2))
        return usage();

    Window window = 0;
    if (needsWindow && ! parseWindow(argv[2], &window))
        return 2;

    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "e2e_x11: cannot open display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "(DISPLAY unset)");
        return 2;
    }
    XSetErrorHandler(onXError);

    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int status = 0;

    if (strcmp(command, "atoms") == 0)
    {
        XSync(display, False);
        if (xErrorSeen || protocols == None || deleteWindow == None)
            status = 2;
        else
            printf("WM_PROTOCOLS=%lu WM_DELETE_WINDOW=%lu\n", (unsigned long) protocols, (unsigned long) deleteWindow);
    }
    else if (expose)
    {
        XClearArea(display, window, 0, 0, 0, 0, True);
        XSync(display, False);
        if (xErrorSeen)
            status = 2;
    }
    else if (iconify || deiconify)
    {
        /* What a window manager does: the state property first (the application reads it on
         * the property change), then the mapping. */
        const Atom state = XInternAtom(display, "WM_STATE", False);
        const long value[2] = { iconify ? IconicState : NormalState, None };
        XChangeProperty(display, window, state, state, 32, PropModeReplace, (const unsigned char*) value, 2);
        if (iconify)
            XUnmapWindow(display, window);
        else
            XMapWindow(display, window);
        XSync(display, False);
        if (xErrorSeen)
            status = 2;
    }
    else
    {
        const int accepts = acceptsClose(display, window, deleteWindow);
        if (accepts < 0)
            status = 2;
        else if (! accepts)
        {
            fprintf(stderr, "e2e_x11: window 0x%lx does not take WM_DELETE_WINDOW\n", (unsigned long) window);
            status = 1;
        }
        else if (strcmp(command, "close") == 0)
        {
            XEvent event;
            memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) deleteWindow;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &event);
            XSync(display, False);
            if (xErrorSeen)
                status = 2;
        }
    }

    XCloseDisplay(display);
    return status;
}

#include "backends/display/x11_activation.h"

#include "backends/library/shared_library.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

#define CORVANE_X11_FUNCTIONS(X)                                                                   \
    X(XInternAtom)                                                                                 \
    X(XGetWindowProperty)                                                                          \
    X(XFree)                                                                                       \
    X(XChangeProperty)                                                                             \
    X(XSync)                                                                                       \
    X(XCheckIfEvent)                                                                               \
    X(XSendEvent)                                                                                  \
    X(XFlush)                                                                                      \
    X(XDefaultRootWindow)

struct X11Library {
#define CORVANE_X11_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_X11_FUNCTIONS(CORVANE_X11_POINTER)
#undef CORVANE_X11_POINTER
};

#define CORVANE_X11_FUNCTION(name) CORVANE_LIBRARY_FUNCTION(X11Library, name),
constexpr library::Function<X11Library> kFunctions[] = {
    CORVANE_X11_FUNCTIONS(CORVANE_X11_FUNCTION)};
#undef CORVANE_X11_FUNCTION

// The libX11 that SDL's X11 driver uses (the same soname, so the same library), or null: the
// answer of the first call, which comes once SDL has its window.
const X11Library* x11_library() {
    static auto* x11 = new library::KeptLibrary<X11Library>(
        {{{.unavailable = "the desktop cannot be asked to activate the window",
           .names = {"libX11.so.6"},
           .only_if_loaded = true},
          kFunctions}});
    std::string unused; // without it, the window is raised the usual way
    return x11->get(unused);
}

bool manager_takes_activation(const X11Library& x, Display* d, Window root, Atom active) {
    Atom supported = x.XInternAtom(d, "_NET_SUPPORTED", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (x.XGetWindowProperty(d, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count,
                             &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == active;
    }
    if (data) x.XFree(data);
    return found;
}

struct StampMatch {
    Window window;
    Atom atom;
};

Bool is_stamp(Display*, XEvent* e, XPointer arg) {
    const auto* m = reinterpret_cast<const StampMatch*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == m->window &&
           e->xproperty.atom == m->atom;
}

// The server's time now: the time of the PropertyNotify that a zero-length append to a
// property of ours causes. The window's owner (SDL) already selects property changes on it.
// XSync makes sure the event is in the queue when we look; only that event is taken from it.
Time server_time(const X11Library& x, Display* d, Window w) {
    StampMatch m{w, x.XInternAtom(d, "_CORVANE_TIMESTAMP", False)};
    unsigned char nothing = 0;
    x.XChangeProperty(d, w, m.atom, XA_INTEGER, 8, PropModeAppend, &nothing, 0);
    x.XSync(d, False);
    XEvent e;
    if (x.XCheckIfEvent(d, &e, is_stamp, reinterpret_cast<XPointer>(&m))) return e.xproperty.time;
    return CurrentTime;
}

} // namespace

bool x11_request_activation(void* display, unsigned long window) {
    const X11Library* x = x11_library();
    auto* d = static_cast<Display*>(display);
    if (!x || !d || !window) return false;
    Window root = x->XDefaultRootWindow(d);
    Atom active = x->XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    if (!manager_takes_activation(*x, d, root, active)) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = active;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1; // source: an application
    e.xclient.data.l[1] = static_cast<long>(server_time(*x, d, window));
    e.xclient.data.l[2] = 0; // none of our windows is active on the desktop
    x->XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    x->XFlush(d);
    return true;
}

} // namespace platform

// Bringing an X11 window forward the way a window manager expects it from the window's own
// client: a _NET_ACTIVE_WINDOW message to the root window, marked as coming from an
// application, with a timestamp fresh from the server, so that the manager's rules against
// focus stealing judge a request made now (a stale or zero time is often refused). A manager
// that follows the desktop conventions restores the window when it is minimised, raises it
// and gives it the focus. Raising a window ourselves changes nothing under such a manager.
#pragma once

namespace platform {

// Sends the request for `window` on `display` (an X11 Display*, here SDL's, so this runs on
// the thread that owns that connection). libX11 is looked up among the libraries already
// loaded, never loaded by this. False, with nothing sent, when no window manager that takes
// the request runs (none lists _NET_ACTIVE_WINDOW among what it supports) or libX11 is not
// loaded: then the caller raises the window itself.
bool x11_request_activation(void* display, unsigned long window);

} // namespace platform

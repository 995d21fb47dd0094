// Not part of the handheld's API: this platform's own extension beside it. The handheld has
// no game controllers; here the pad can also be a joystick of the desktop's (--gamepad), and
// the driver hands it the decoded stick and buttons through this one call. Needs nothing but
// windows.h.
#pragma once

#include <windows.h>

// Hands the pad's state to the game controller: X and Y as the pad decodes them (-64 to 63,
// Y positive up), and the 10-bit button word (Button n is bit n-1). ReportGamepad(0, 0, 0) is
// the stick centred and every button up. Only what changed since the last report goes out;
// with no controller chosen (the default) nothing does.
void ReportGamepad(int x, int y, DWORD buttons);

// The controller's serial port: "COM1:", configured for the pad's line settings and time-outs.
#pragma once

#include <windows.h>

// Opens and configures the port; INVALID_HANDLE_VALUE when it cannot be opened (missing, or
// held by another program). Writes nothing into DriverState: the caller stores the result.
HANDLE OpenPort();

// The exchange that tells whether a Corvane is on the open port.
#pragma once

#include <windows.h>

// Powers the pad through RTS and DTR, greets it and leaves the answer in DriverState.DeviceFound;
// on success the keys still held are released and the remembered stick and buttons start
// again from nothing held.
void ProbeDevice();

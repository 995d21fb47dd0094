#include "device_probe.h"

#include "driver_state.h"
#include "key_emitter.h"

#include <corvane_gamepad.h>

// What the pad may chatter when its lines come up is read and thrown away, up to this much.
#define POWER_UP_BYTES 39
// The pad answers the greeting with exactly this many bytes; their content does not matter.
#define HELLO_REPLY_BYTES 14

// The greeting, as bytes on the wire: a space, then "E5E5", no terminator.
static const BYTE Hello[5] = {0x20, 0x45, 0x35, 0x45, 0x35};

void ProbeDevice() {
    HANDLE port = DriverState.PortHandle;
    DriverState.DeviceFound = FALSE;

    PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);
    // The pad draws its power from the control lines: RTS first, then DTR. They are never
    // lowered again, so a later probe finds the pad already powered.
    EscapeCommFunction(port, SETRTS);
    EscapeCommFunction(port, SETDTR);

    BYTE discard[POWER_UP_BYTES];
    DWORD count = 0;
    ReadFile(port, discard, sizeof(discard), &count, NULL);

    DWORD written = 0;
    WriteFile(port, Hello, sizeof(Hello), &written, NULL);

    BYTE reply[HELLO_REPLY_BYTES];
    count = 0;
    ReadFile(port, reply, sizeof(reply), &count, NULL);
    if (count == HELLO_REPLY_BYTES) {
        DriverState.DeviceFound = TRUE;
        // A fresh start: whatever we still hold goes up before the state forgets it, or the
        // key would stay down for the rest of the run.
        ReleaseHeldKeys();
        ReportGamepad(0, 0, 0); // and the controller starts from the centre, nothing pressed
        DriverState.YState = 0;
        DriverState.XState = 0;
        DriverState.ButtonState = 0;
    }
}

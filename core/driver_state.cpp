/*
 * Defines the shared record and resets it field by field; each Relaxed store is atomic but the
 * whole reset is not, so a running reader thread could see a half-reset record.
 */
#include "driver_state.h"

const BYTE DefaultKeyMap[KEYMAP_SLOTS] = DEFAULT_KEY_MAP;

DRIVERSTATE DriverState;

void ResetDriverState() {
    for (int i = 0; i < KEYMAP_SLOTS; i++) DriverState.KeyMap[i] = DefaultKeyMap[i];
    DriverState.TransmitKeys = FALSE;
    DriverState.ShowDiagnostics = FALSE;
    // Drops the handle without closing it, so close an open port first.
    DriverState.PortHandle = (HANDLE)0;
    DriverState.DeviceFound = FALSE;
    DriverState.ReaderRunning = FALSE;
    DriverState.ButtonState = 0;
    DriverState.XState = 0;
    DriverState.YState = 0;
    // Forgets held keys without sending their key-ups.
    for (int i = 0; i < KEYMAP_SLOTS; i++) DriverState.HeldKeys[i] = 0;
    DriverState.Instance = NULL;
    DriverState.MainWindow = NULL;
    DriverState.MenuBar = NULL;
    DriverState.StatusLine = NULL;
    DriverState.CoordsLine = NULL;
    DriverState.Picture = NULL;
    DriverState.BallImages = NULL;
    DriverState.ReaderThreadHandle = NULL;
    DriverState.ReaderThreadId = 0;
    DriverState.ActivateInfo = SHACTIVATEINFO{};
}

// The entry point: start-up in a fixed order, the message loop, and the link's shutdown.
#include <windows.h>
#include <commctrl.h>

#include "driver_state.h"
#include "main_window.h"
#include "reader_thread.h"
#include "resource.h"
#include "serial_port.h"
#include "settings_store.h"

// The pressed-button mark is one 11-pixel-wide image; white around the disc is see-through.
#define BALL_WIDTH 11
#define BALL_MASK_COLOUR 0x00FFFFFF
// The longest we wait for the reader thread to finish at Exit; with the port closed under it,
// it finishes its iteration at once, so this bounds only a reader that is stuck elsewhere.
#define READER_STOP_MS 500

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;

    if (!InitInstance(instance, show)) return 0;

    // A port that does not open now is retried by the reader thread.
    DriverState.PortHandle = OpenPort();

    DriverState.Picture = LoadBitmapW(instance, IDB_CORVANE);
    DriverState.BallImages =
        ImageList_LoadImage(instance, IDB_BALL, BALL_WIDTH, 0, BALL_MASK_COLOUR, IMAGE_BITMAP, 0);

    DWORD threadId = 0;
    DriverState.ReaderThreadHandle = CreateThread(NULL, 0, ReaderThread, NULL, 0, &threadId);
    DriverState.ReaderThreadId = threadId;

    // The reader reads no frame before its first probe, long after this has finished.
    LoadSettings();

    MSG msg = {};
    while (GetMessageW(&msg, NULL, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // The reader ends its loop at its next check of the flag; closing the port ends a read or
    // a probe in progress, so that check comes at once. As it leaves, the reader releases
    // the keys it holds: wait for that, so none is left down when we return.
    DriverState.ReaderRunning = FALSE;
    HANDLE port = DriverState.PortHandle;
    if (port != INVALID_HANDLE_VALUE) {
        PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);
        CloseHandle(port);
    }
    WaitForSingleObject(DriverState.ReaderThreadHandle, READER_STOP_MS);
    return (int)msg.wParam;
}

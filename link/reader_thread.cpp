#include "reader_thread.h"

#include "device_probe.h"
#include "driver_state.h"
#include "key_emitter.h"
#include "packet_decoder.h"
#include "serial_port.h"

#include <corvane_gamepad.h>

// The pause before each attempt to open the port or to find the pad.
#define LINK_DOWN_PAUSE_MS 100
// This many bad frames and short reads in a row, with no good frame between, mean the pad is
// gone or out of step: probe it again.
#define MAX_BAD_FRAMES 5

// We no longer trust what the pad told us: nothing it pressed may stay down while we probe,
// and the game controller shows the stick let go. Once: the iterations that follow probe.
static void LinkDown() {
    ReleaseHeldKeys();
    ReportGamepad(0, 0, 0);
    DriverState.DeviceFound = FALSE;
}

// Counts one bad frame or short read; too many in a row take the link down.
static void CountBadFrame(int* badFrameCount) {
    *badFrameCount += 1;
    if (*badFrameCount > MAX_BAD_FRAMES) LinkDown();
}

static void ShowSample(const InputSample* sample) {
    // The window repaints the button marks; the background needs no erasing for that.
    InvalidateRect(DriverState.MainWindow, NULL, FALSE);
    WCHAR text[64];
    wsprintfW(text, TEXT("(%d,%d)"), sample->X, sample->Y);
    SetWindowTextW(DriverState.CoordsLine, text);
}

static void HandleFrame(const InputPacket* packet, int* badFrameCount) {
    InputSample sample;
    if (!DecodePacket(packet, &sample)) {
        CountBadFrame(badFrameCount);
        // We are out of step with the pad: start again on fresh bytes.
        PurgeComm(DriverState.PortHandle, PURGE_TXCLEAR | PURGE_RXCLEAR);
        return;
    }
    if (DriverState.TransmitKeys) {
        EmitKeys(sample.Buttons, sample.X, sample.Y);
    } else {
        // Only remember the sample, as raw coordinates; what we pressed before goes up first.
        ReleaseHeldKeys();
        DriverState.YState = sample.Y;
        DriverState.ButtonState = sample.Buttons;
        DriverState.XState = sample.X;
    }
    // The game controller gets every good frame, keys or no keys: with transmission off it is
    // the only output.
    ReportGamepad(sample.X, sample.Y, sample.Buttons);
    if (DriverState.ShowDiagnostics) ShowSample(&sample);
    *badFrameCount = 0;
}

DWORD WINAPI ReaderThread(LPVOID) {
    DriverState.ReaderRunning = TRUE;
    int badFrameCount = 0;
    do {
        if (DriverState.PortHandle == INVALID_HANDLE_VALUE || !DriverState.DeviceFound) {
            Sleep(LINK_DOWN_PAUSE_MS);
            if (DriverState.PortHandle == INVALID_HANDLE_VALUE) {
                DriverState.PortHandle = OpenPort();
                if (DriverState.PortHandle == INVALID_HANDLE_VALUE) continue;
            }
            if (!DriverState.DeviceFound) {
                ProbeDevice();
                badFrameCount = 0;
            }
            continue; // frames are read from the next iteration on
        }

        // Transmission switched off while keys are down: they go up now, not when the stick
        // next moves (this thread alone sends key events, so it is the one to release them).
        if (!DriverState.TransmitKeys) ReleaseHeldKeys();

        InputPacket packet;
        DWORD count = 0;
        if (!ReadFile(DriverState.PortHandle, packet.Bytes, PACKET_SIZE, &count, NULL)) {
            // The device hung up or failed: whatever it held is gone with it. The port stays
            // open; the next iteration probes, and a device that comes back answers there.
            LinkDown();
            continue;
        }
        if (count == PACKET_SIZE) {
            HandleFrame(&packet, &badFrameCount);
        } else if (count > 0) {
            // A partial frame is dropped; the next read starts after it.
            CountBadFrame(&badFrameCount);
        }
        // A read that timed out on a silent line changes nothing.
    } while (DriverState.ReaderRunning);
    // We are the only thread that sends keys: nothing we pressed may outlive us.
    ReleaseHeldKeys();
    return 0;
}

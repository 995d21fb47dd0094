#include "serial_port.h"

// Buffer sizes we ask the serial driver for, in both directions.
#define PORT_QUEUE_BYTES 16384

HANDLE OpenPort() {
    HANDLE port =
        CreateFileW(TEXT("COM1:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (port == INVALID_HANDLE_VALUE) {
        GetLastError(); // nothing to report: the reader thread simply tries again
        return INVALID_HANDLE_VALUE;
    }

    // From here on a failure is not fatal: a port that opened is worth keeping even if the
    // driver refused part of the configuration.
    SetupComm(port, PORT_QUEUE_BYTES, PORT_QUEUE_BYTES);
    PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);

    // Start from a defined record, so that a GetCommState that fails leaves zeros rather than
    // stack garbage for SetCommState to apply.
    DCB dcb = {};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(port, &dcb);
    dcb.BaudRate = 1200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE; // the pad stays unpowered until the probe
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = 1;
    SetCommState(port, &dcb);

    // A read of n bytes ends after n bytes, after 100 ms without a byte once one has come, or
    // after 1000 + n ms in all. Writes wait as long as they must.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    timeouts.ReadTotalTimeoutConstant = 1000;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(port, &timeouts);

    return port;
}

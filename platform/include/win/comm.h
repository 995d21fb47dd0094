// Serial communications: opening "COM1:", line settings, time-outs, control lines, reads and
// writes. What "COM1:" reaches is chosen by the start-up code (a tty, or the simulated pad).
#pragma once

#include "win/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// PurgeComm flags.
#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008

// EscapeCommFunction functions.
#define SETXOFF 1
#define SETXON 2
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6
#define SETBREAK 8
#define CLRBREAK 9
#define SETIR 10
#define CLRIR 11

// DCB values.
#define CBR_110 110
#define CBR_300 300
#define CBR_600 600
#define CBR_1200 1200
#define CBR_2400 2400
#define CBR_4800 4800
#define CBR_9600 9600
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_57600 57600
#define CBR_115200 115200

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02

#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

#define MAXDWORD 0xFFFFFFFFu

typedef struct _DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
} DCB, *LPDCB;

static_assert(sizeof(DCB) == 28, "DCB has the platform's layout");

// Read and write time-outs in milliseconds (see ReadFile).
typedef struct _COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

// Opens "COM1:" (the only device name here). A serial port is always held exclusively: while
// it is open, a second open by this or any other process fails (ERROR_ACCESS_DENIED). No
// port configured: ERROR_FILE_NOT_FOUND. Only OPEN_EXISTING is accepted.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Sets the sizes of the port's input and output queues (bounded; at most 1 MiB each).
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
// Drops queued input (PURGE_RXCLEAR) or output not yet sent (PURGE_TXCLEAR); PURGE_RXABORT and
// PURGE_RXCLEAR also end a ReadFile in progress, which returns the bytes it already had.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
// Reports the line settings last set by SetCommState (or the port's defaults), exactly as set.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
// Applies line settings: speed, byte size, parity, stop bits, flow control, DTR/RTS control.
// A field out of range fails with ERROR_INVALID_PARAMETER and changes nothing.
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
// Raises or lowers RTS and DTR, or sets and clears a break. A device without control lines
// (a pseudo-terminal) accepts the call and ignores it.
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);

// Reads up to nNumberOfBytesToRead bytes. With the port's time-outs it returns when that many
// have arrived, or when ReadIntervalTimeout has passed since the last byte that arrived during
// the call, or when ReadTotalTimeoutMultiplier * n + ReadTotalTimeoutConstant has passed since
// the call (zero for both: no total limit); TRUE with the count, which may be 0. On a device
// that failed or hung up it fails (ERROR_DEV_NOT_EXIST), never before its total time-out.
// CloseHandle from another thread ends it at once (ERROR_OPERATION_ABORTED). The count of bytes
// read is stored in every case. Overlapped I/O is not supported.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
// Writes every byte, waiting for room as long as needed (WriteTotalTimeout* zero: no limit).
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

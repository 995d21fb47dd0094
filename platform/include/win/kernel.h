// Kernel services: handles, threads, pauses, last error, and 16-bit text formatting.
// (swscanf is the C library's: <wchar.h>.)
#pragma once

#include "win/types.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// Closes a kernel object's handle; the handle value is never handed out again.
BOOL CloseHandle(HANDLE hObject);
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Starts a detached thread; closing its handle does not stop it. The handle is signalled once
// the thread has ended (WaitForSingleObject).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, DWORD dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
DWORD GetCurrentThreadId();
// Waits until the object is signalled (a thread: it has ended) or dwMilliseconds pass on the
// clock backend (INFINITE: no limit; 0: only looks). WAIT_OBJECT_0, WAIT_TIMEOUT, or
// WAIT_FAILED with the last error set (a closed handle, or one that cannot be waited for).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// The debug channel: one line of text for whoever reads the program's log. Here each call
// becomes one line on standard error ("corvane: " and the text), unless the start-up code
// was told to be quiet.
void OutputDebugStringW(LPCWSTR lpOutputString);

// Pauses on the clock backend (real or virtual).
void Sleep(DWORD dwMilliseconds);
// Milliseconds since the clock backend started, wrapping at 2^32.
DWORD GetTickCount();

// printf-style formatting on 16-bit text: %d %i %u %x %X %c %s (16-bit string) %%,
// with flags '-' '0', width and the 'l' and 'h' size prefixes. Writes at most 1024
// characters plus the terminator, as the platform's does, and returns the count written.
int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);

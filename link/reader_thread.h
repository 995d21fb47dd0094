// The reader thread: the program's working loop over the serial link.
#pragma once

#include <windows.h>

// The thread routine (started by WinMain with no parameter). Keeps the link up (opening the
// port, probing the pad), reads frames and turns them into key events, and keeps the
// diagnostics current. Runs until ReaderRunning is found cleared at the end of an iteration;
// returns 0.
DWORD WINAPI ReaderThread(LPVOID parameter);

// Turns decoded samples into key events: four direction keys with a dead zone, and one key
// per button, sent only when something changed since the last sample.
#pragma once

#include <windows.h>

// Sends the key events for the change from the remembered state to this sample and
// remembers the sample. Called by the reader thread for each good frame.
void EmitKeys(DWORD buttons, int x, int y);

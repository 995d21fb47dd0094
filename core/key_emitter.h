// Turns decoded samples into key events: four direction keys with a dead zone, and one key
// per button, sent only when something changed since the last sample.
#pragma once

#include <windows.h>

// Sends the key events for the change from the remembered state to this sample and
// remembers the sample. Called by the reader thread for each good frame.
void EmitKeys(DWORD buttons, int x, int y);

// Sends the key-up of every key the driver still holds, under the code its key-down used,
// in slot order, and forgets them: their axes go back to the centre and their buttons up in
// the remembered state, so no later sample releases them again. Called by the reader thread
// whenever it stops trusting the pad's state (link lost, probe, transmission switched off)
// and as it ends; sends nothing when nothing is held.
void ReleaseHeldKeys();

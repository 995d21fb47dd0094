// The key map and the two options, kept across restarts in the registry.
#pragma once

#include <windows.h>

// HKEY_LOCAL_MACHINE\SOFTWARE\Tavrenn\Corvane, values "Keys" and "Options".
#define SETTINGS_KEY TEXT("SOFTWARE\\Tavrenn\\Corvane")

// Options word bits.
#define OPTION_TRANSMIT_KEYS 0x1
#define OPTION_SHOW_DIAGNOSTICS 0x2

// Start-up: sets TransmitKeys on and ShowDiagnostics off, then takes whatever the registry
// holds over them and over the key map. Whatever cannot be read keeps its default.
void LoadSettings();

// After the Configure dialog: writes the key map and the options. Failures are silent; the
// settings in memory stay in force.
void SaveSettings();

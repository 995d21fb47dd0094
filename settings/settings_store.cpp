#include "settings_store.h"

#include "driver_state.h"

void LoadSettings() {
    DriverState.TransmitKeys = TRUE;
    DriverState.ShowDiagnostics = FALSE;

    HKEY Key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &Key) != ERROR_SUCCESS)
        return;

    // The reader thread may be using the map while we fill it, so the value is read into a
    // copy and only the bytes it actually had are stored back, slot by slot. A value that is
    // too long fails and leaves the map alone; the type tag is not looked at ("Keys" is
    // written as REG_DWORD although it holds 14 bytes).
    BYTE Keys[KEYMAP_SLOTS];
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        Keys[i] = DriverState.KeyMap[i];
    DWORD Type;
    DWORD Size = sizeof(Keys);
    if (RegQueryValueExW(Key, TEXT("Keys"), NULL, &Type, Keys, &Size) == ERROR_SUCCESS) {
        for (DWORD i = 0; i < Size && i < KEYMAP_SLOTS; i++)
            DriverState.KeyMap[i] = Keys[i];
    }

    // The options word is little-endian; both flags live in its first byte, so a value of at
    // least one byte carries them. An empty value holds no bits and leaves the defaults.
    BYTE Options[4] = {0, 0, 0, 0};
    Size = sizeof(Options);
    if (RegQueryValueExW(Key, TEXT("Options"), NULL, &Type, Options, &Size) == ERROR_SUCCESS &&
        Size >= 1) {
        DriverState.TransmitKeys = (Options[0] & OPTION_TRANSMIT_KEYS) ? TRUE : FALSE;
        DriverState.ShowDiagnostics = (Options[0] & OPTION_SHOW_DIAGNOSTICS) ? TRUE : FALSE;
    }

    RegCloseKey(Key);
}

void SaveSettings() {
    DWORD OptionWord = 0;
    if (DriverState.TransmitKeys) OptionWord |= OPTION_TRANSMIT_KEYS;
    if (DriverState.ShowDiagnostics) OptionWord |= OPTION_SHOW_DIAGNOSTICS;

    HKEY Key;
    DWORD Disposition;
    WCHAR Class[] = TEXT("");
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, Class, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, NULL, &Key, &Disposition) != ERROR_SUCCESS)
        return;

    BYTE Keys[KEYMAP_SLOTS];
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        Keys[i] = DriverState.KeyMap[i];
    BYTE Options[4];
    for (int i = 0; i < 4; i++)
        Options[i] = (BYTE)(OptionWord >> (8 * i));

    RegSetValueExW(Key, TEXT("Keys"), 0, REG_DWORD, Keys, sizeof(Keys));
    RegSetValueExW(Key, TEXT("Options"), 0, REG_DWORD, Options, sizeof(Options));
    // Closing the key is what writes the settings out.
    RegCloseKey(Key);
}

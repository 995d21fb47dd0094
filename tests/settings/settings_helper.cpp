// A separate process for the settings tests: loads or saves the settings through the file
// backend, or saves in a loop until it is killed.
//   settings_helper load FILE                 prints "keys 26 28 ... options 3"
//   settings_helper save FILE HEX28 OPTIONS   sets the map and the options word, saves
//   settings_helper loop FILE                 saves generation after generation, printing each
//                                             number once its save has returned
#include "driver_state.h"
#include "generation.h"
#include "backends/registry/file_registry.h"
#include "settings_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: settings_helper load|save|loop FILE ...\n");
        return 2;
    }
    std::string mode = argv[1];
    platform::use_registry_file(argv[2]);
    ResetDriverState();
    if (mode == "load") {
        LoadSettings();
        std::printf("keys");
        for (int i = 0; i < KEYMAP_SLOTS; i++)
            std::printf(" %02x", (unsigned)DriverState.KeyMap[i]);
        std::printf(" options %d\n",
                    (DriverState.TransmitKeys ? 1 : 0) | (DriverState.ShowDiagnostics ? 2 : 0));
        return 0;
    }
    if (mode == "save" && argc == 5 && std::strlen(argv[3]) == 2 * KEYMAP_SLOTS) {
        for (int i = 0; i < KEYMAP_SLOTS; i++) {
            char byte[3] = {argv[3][2 * i], argv[3][2 * i + 1], 0};
            DriverState.KeyMap[i] = (BYTE)std::strtoul(byte, nullptr, 16);
        }
        int options = std::atoi(argv[4]);
        DriverState.TransmitKeys = (options & 1) ? TRUE : FALSE;
        DriverState.ShowDiagnostics = (options & 2) ? TRUE : FALSE;
        SaveSettings();
        return 0;
    }
    if (mode == "loop") {
        LoadSettings();
        BYTE keys[KEYMAP_SLOTS];
        for (int i = 0; i < KEYMAP_SLOTS; i++)
            keys[i] = DriverState.KeyMap[i];
        unsigned generation = GenerationOf(keys).value_or(0);
        for (;;) {
            generation++;
            FillGeneration(generation, keys);
            for (int i = 0; i < KEYMAP_SLOTS; i++)
                DriverState.KeyMap[i] = keys[i];
            DriverState.TransmitKeys = (generation & 1) ? TRUE : FALSE;
            DriverState.ShowDiagnostics = (generation & 2) ? TRUE : FALSE;
            SaveSettings();
            std::printf("%u\n", generation);
            std::fflush(stdout);
        }
    }
    std::fprintf(stderr, "settings_helper: bad arguments\n");
    return 2;
}

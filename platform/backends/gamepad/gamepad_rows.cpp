// The gamepad family's rows.
#include "backends/gamepad/gamepad_diagnosis.h"
#include "backends/gamepad/uinput_gamepad.h"
#include "input/gamepad_backend.h"

#include <memory>

namespace platform {

namespace {

// "none", `auto`'s choice and the table's default.
class NoGamepad final : public GamepadBackend {
  public:
    void report(const GamepadReport&) override {}
    std::string describe() const override { return "none"; }
};

Created<GamepadBackend> create_uinput(const BackendOptions&) {
    std::string error;
    std::unique_ptr<GamepadBackend> gamepad = make_uinput_gamepad(error);
    if (!gamepad) return Created<GamepadBackend>::failed(error);
    return {std::move(gamepad), {}};
}

const BackendRow<GamepadBackend> kGamepadRows[] = {
    // Never auto's: a game that reads both the keys and the controller would get every press
    // twice. Asked for by name only.
    {"uinput", "the pad as a joystick of its own (\"Corvane game pad\") through /dev/uinput",
     always_runs, create_uinput, /*automatic=*/false},
    {"none", "no game controller: the pad sends keys only", always_runs,
     [](const BackendOptions&) {
         return Created<GamepadBackend>{std::make_unique<NoGamepad>(), {}};
     }},
};

} // namespace

Diagnoses diagnose_gamepad(std::string_view value) {
    BackendValue<GamepadBackend> read =
        read_backend_value(BackendRows<GamepadBackend>(kGamepadRows), "gamepad", value);
    if (!read.error.empty()) return {diagnosis_wrong("gamepad: " + read.error)};
    // auto takes no row of its own here: the controller is asked for by name only.
    const BackendRow<GamepadBackend>* row = read.row ? read.row : find_backend_row(
        BackendRows<GamepadBackend>(kGamepadRows), "none");
    std::string why;
    if (!row->can_run({}, why)) return {diagnosis_wrong("gamepad: " + std::string(row->name) + ": " + why)};
    return {diagnosis_ok("gamepad: " + std::string(row->name) + " (" +
                         std::string(row->description) + ")")};
}

const BackendFamilyOf<GamepadBackend> gamepad_family{"gamepad", kGamepadRows, &Backends::gamepad};

template <> GamepadBackend& default_backend<GamepadBackend>() {
    static GamepadBackend* none = gamepad_family.make_row("none");
    return *none;
}

} // namespace platform

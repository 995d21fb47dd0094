#include "key_emitter.h"

#include "driver_state.h"

// Beyond +-32 the stick counts as pushed; 32 itself is still the centre.
#define DEAD_ZONE 32
#define BUTTON_COUNT 10
// Codes from here up are the handheld's hardware keys, which the system expects to arrive
// behind a Windows-key press.
#define FIRST_HARDWARE_KEY 0x80

static void KeyDown(BYTE code) { keybd_event(code, 1, 0, 0); }
static void KeyUp(BYTE code) { keybd_event(code, 1, KEYEVENTF_KEYUP, 0); }

// Presses the key of one slot under `code` (its key map entry, read once by the caller) and
// remembers that code for the release.
static void PressSlot(int slot, BYTE code) {
    KeyDown(code);
    DriverState.HeldKeys[slot] = (WORD)(KEY_HELD | code);
}

// Releases the key of one slot: under the code we pressed it with, so that a key map changed
// meanwhile cannot leave the old key down. With nothing recorded (pressed while transmission
// was off, or a raw coordinate left by such a pause) the slot's current code goes up, as it
// always did.
static void ReleaseSlot(int slot) {
    WORD held = DriverState.HeldKeys[slot];
    KeyUp(held & KEY_HELD ? (BYTE)held : (BYTE)DriverState.KeyMap[slot]);
    DriverState.HeldKeys[slot] = 0;
}

static int Direction(int position) {
    if (position > DEAD_ZONE) return 1;
    if (position < -DEAD_ZONE) return -1;
    return 0;
}

// One axis: `state` is what was last sent (-1, 0, +1, or a raw coordinate left by a pause
// of transmission), `negative` and `positive` the slots of its two keys.
static void EmitAxis(Relaxed<LONG>& state, int direction, int negative, int positive) {
    LONG before = state;
    if (direction == before) return;
    if (direction < 0) {
        if (before != 0) ReleaseSlot(positive);
        PressSlot(negative, DriverState.KeyMap[negative]);
    } else if (direction == 0) {
        ReleaseSlot(before < 0 ? negative : positive);
    } else {
        if (before != 0) ReleaseSlot(negative);
        PressSlot(positive, DriverState.KeyMap[positive]);
    }
    state = direction;
}

void EmitKeys(DWORD buttons, int x, int y) {
    EmitAxis(DriverState.XState, Direction(x), SLOT_LEFT, SLOT_RIGHT);
    // Positive Y is up, and Up is the axis's "negative" key.
    EmitAxis(DriverState.YState, -Direction(y), SLOT_UP, SLOT_DOWN);

    DWORD before = DriverState.ButtonState;
    for (int i = 0; i < BUTTON_COUNT; i++) {
        DWORD bit = 1u << i;
        if ((buttons & bit) == (before & bit)) continue;
        int slot = SLOT_BUTTON1 + i;
        if (buttons & bit) {
            BYTE code = DriverState.KeyMap[slot];
            // The Windows key only announces a hardware key: it is never held, never released.
            if (code >= FIRST_HARDWARE_KEY) KeyDown(VK_LWIN);
            PressSlot(slot, code);
        } else {
            ReleaseSlot(slot);
        }
    }
    DriverState.ButtonState = buttons;
}

// What a released slot leaves behind: its axis at the centre, its button up, so that the next
// sample compares with what the system now has and sends no second key-up. Slots we did not
// release keep their state: a button pressed while transmission was off still gets its
// key-up when it is let go.
static void ForgetSlot(int slot) {
    if (slot == SLOT_LEFT || slot == SLOT_RIGHT)
        DriverState.XState = 0;
    else if (slot == SLOT_UP || slot == SLOT_DOWN)
        DriverState.YState = 0;
    else
        DriverState.ButtonState = DriverState.ButtonState & ~(1u << (slot - SLOT_BUTTON1));
}

void ReleaseHeldKeys() {
    for (int slot = 0; slot < KEYMAP_SLOTS; slot++) {
        if (DriverState.HeldKeys[slot] & KEY_HELD) {
            ReleaseSlot(slot);
            ForgetSlot(slot);
        }
    }
}

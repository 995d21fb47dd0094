// The one record shared by the user-interface thread and the reader thread.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <aygshell.h>

#include <atomic>

// A field of the shared record: every read and write is one relaxed atomic access of the
// whole word, so the other thread sees the old or the new value, never a mix. No field's
// meaning depends on another's, so nothing stronger than relaxed is needed.
template <class T> class Relaxed {
  public:
    constexpr Relaxed(T initial = T{}) : value_(initial) {}
    Relaxed(const Relaxed&) = delete;
    operator T() const { return value_.load(std::memory_order_relaxed); }
    Relaxed& operator=(T v) {
        value_.store(v, std::memory_order_relaxed);
        return *this;
    }
    Relaxed& operator=(const Relaxed& other) { return *this = T(other); }

  private:
    static_assert(std::atomic<T>::is_always_lock_free);
    std::atomic<T> value_;
};

#define KEYMAP_SLOTS 14

// Slots of the key map: the four directions, then Button 1 to Button 10.
#define SLOT_UP 0
#define SLOT_DOWN 1
#define SLOT_LEFT 2
#define SLOT_RIGHT 3
#define SLOT_BUTTON1 4

// Marks a slot of HeldKeys as holding the code in its low byte (any byte is a legal code, 0
// included).
#define KEY_HELD 0x100

// The codes the key map starts with, slot by slot.
#define DEFAULT_KEY_MAP                                                                            \
    {                                                                                              \
        VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, /* the directions */                                    \
            0x86,                          /* Button 1: a hardware application key */              \
            0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9 /* Buttons 2 to 10 */             \
    }

struct DRIVERSTATE {
    // Key map and options.
    Relaxed<BYTE> KeyMap[KEYMAP_SLOTS] = DEFAULT_KEY_MAP;
    Relaxed<BOOL> TransmitKeys;
    Relaxed<BOOL> ShowDiagnostics;

    // Link state.
    Relaxed<HANDLE> PortHandle;
    Relaxed<BOOL> DeviceFound;
    Relaxed<BOOL> ReaderRunning;
    Relaxed<DWORD> ButtonState;
    Relaxed<LONG> XState;
    Relaxed<LONG> YState;
    // What the driver itself pressed, per key map slot: KEY_HELD | the code its key-down sent,
    // or 0 while that control holds nothing. The key-up goes out under the same code, however
    // the key map changed meanwhile, and whatever drops our trust in the pad releases these
    // first. Written by the reader thread alone (the VK_LWIN before a hardware key is never
    // recorded: the system never sees it held).
    Relaxed<WORD> HeldKeys[KEYMAP_SLOTS];

    // Window and picture handles.
    Relaxed<HINSTANCE> Instance;
    Relaxed<HWND> MainWindow;
    Relaxed<HWND> MenuBar;
    Relaxed<HWND> StatusLine;
    Relaxed<HWND> CoordsLine;
    Relaxed<HBITMAP> Picture;
    Relaxed<HIMAGELIST> BallImages;
    Relaxed<HANDLE> ReaderThreadHandle;
    Relaxed<DWORD> ReaderThreadId;
    SHACTIVATEINFO ActivateInfo; // zero-filled, never written
};

extern DRIVERSTATE DriverState;

extern const BYTE DefaultKeyMap[KEYMAP_SLOTS];

// Puts the record back as a fresh process has it (tests start each case from here).
void ResetDriverState();

// WM_SETTINGCHANGE on behalf of a window. On the handheld this follows the input panel going
// up or down; there is no input panel here, so nothing needs doing.
#include <aygshell.h>

BOOL SHHandleWMSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO* psai) {
    if (!psai) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

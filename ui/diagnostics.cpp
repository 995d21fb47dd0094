// The diagnostic display. The marks go straight onto the window, never into the picture's
// memory context, so the picture itself stays as it was loaded.
#include <windows.h>
#include <commctrl.h>

#include "diagnostics.h"
#include "driver_state.h"

const POINT BallPositions[BALL_COUNT] = {
    {113, 147}, // Button 1: lower of the two small middle buttons
    {111, 123}, // Button 2: upper of the two small middle buttons
    {163, 12},  // Button 3: right shoulder button
    {71, 12},   // Button 4: left shoulder button
    {173, 52},  // Button 5: face button
    {145, 64},  // Button 6
    {122, 84},  // Button 7
    {182, 81},  // Button 8
    {157, 92},  // Button 9
    {138, 110}, // Button 10
};

void PaintDiagnostics(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;

    // Until start-up has loaded the picture (the very first paint comes before that), its
    // place keeps the white background.
    HBITMAP picture = DriverState.Picture;
    if (picture) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ previous = SelectObject(memory, picture);
        BitBlt(dc, 0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, memory, 0, 0, SRCCOPY);
        SelectObject(memory, previous);
        DeleteDC(memory);
    }

    // One read of the word, so a frame arriving meanwhile cannot mix two button states.
    DWORD buttons = DriverState.ButtonState;
    HIMAGELIST balls = DriverState.BallImages;
    if (balls) {
        for (int i = 0; i < BALL_COUNT; i++) {
            if (buttons & (1u << i))
                ImageList_Draw(balls, 0, dc, BallPositions[i].x, BallPositions[i].y,
                               ILD_TRANSPARENT);
        }
    }

    EndPaint(window, &ps);
}

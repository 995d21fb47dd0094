// The diagnostic display: the controller picture with a mark on every held button.
#pragma once

#include <windows.h>

#define BALL_COUNT 10
#define BALL_SIZE 11 // the mark is 11 x 11 pixels
#define PICTURE_WIDTH 240
#define PICTURE_HEIGHT 218

// Top-left corner, in client pixels, of the mark of Button 1 to Button 10.
extern const POINT BallPositions[BALL_COUNT];

// Paints the invalid part of the window: the picture, then a mark for each set bit of the
// low ten bits of ButtonState. Draws nothing when nothing is invalid.
void PaintDiagnostics(HWND window);

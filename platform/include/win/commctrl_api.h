// Common controls: image lists. An image list is a strip of equally wide images, optionally
// with a mask colour that ImageList_Draw leaves out.
#pragma once

#include "win/commctrl_constants.h"
#include "win/gdi.h"

CORVANE_DECLARE_HANDLE(HIMAGELIST);

// Makes an image list from a bitmap resource cut into images cx pixels wide. crMask is the
// colour that counts as transparent (CLR_NONE: none; CLR_DEFAULT: the top-left pixel's).
// Only IMAGE_BITMAP is supported; NULL when the bitmap is missing or cx does not fit.
HIMAGELIST ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask,
                                UINT uType, UINT uFlags);
#define ImageList_LoadImage ImageList_LoadImageW
// Draws image i with its top-left at (x, y). A list with a mask draws only the pixels that are
// not the mask colour (ILD_NORMAL and ILD_TRANSPARENT alike, the list's background being
// CLR_NONE); ILD_MASK draws the mask itself, black where the image shows, white elsewhere.
BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
BOOL ImageList_Destroy(HIMAGELIST himl);
int ImageList_GetImageCount(HIMAGELIST himl);
BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);

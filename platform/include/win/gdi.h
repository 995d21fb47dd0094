// Graphics: device contexts, bitmaps, brushes, pens, fonts, text, icons.
// Every object is a handle in the platform's own table; a wrong, stale or freed handle makes a
// call fail (FALSE, NULL or 0, last error ERROR_INVALID_HANDLE), never crash. All calls may come
// from any thread.
#pragma once

#include "win/types.h"

// Pen styles
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

// ExtTextOutW options
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// Object kinds (GetObjectType)
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Raster operations not shared with the resource script
#define DSTINVERT 0x00550009
#define NOTSRCCOPY 0x00330008
#define PATINVERT 0x005A0049

// Font weights and sizes
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0

// System colours not shared with the resource script
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_BTNSHADOW 16
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;

typedef struct tagLOGFONTW {
    LONG lfHeight; // < 0: character height in pixels; > 0: cell height; 0: default
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;

// Device contexts
// A memory DC drawing into whatever bitmap is selected (at first a 1 x 1 monochrome one).
HDC CreateCompatibleDC(HDC hdc);
// Frees a memory DC; the objects selected into it are left alone (not deleted).
BOOL DeleteDC(HDC hdc);
// Selects a bitmap, brush, pen or font; returns the object of that kind it replaces, or NULL.
// A bitmap goes only into a memory DC, and into one DC at a time.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Frees a bitmap, brush, pen or font. Fails on an object still selected into a DC; stock
// objects are never freed (TRUE, nothing happens).
BOOL DeleteObject(HGDIOBJ ho);
// The shared stock brushes, pens and fonts; NULL for an unknown index.
HGDIOBJ GetStockObject(int i);
// BITMAP for a bitmap (size and the bit depth it was made or loaded with), LOGFONTW for a font.
int GetObjectW(HGDIOBJ h, int c, LPVOID pv);
DWORD GetObjectType(HGDIOBJ h);

// Bitmaps
// A bitmap of w x h pixels in the screen's format, white.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// RT_BITMAP resource by name or number; NULL when missing or unreadable.
HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
// Copies a block of pixels; clipped to the target's clip and the source's bounds. Raster
// operations: SRCCOPY, NOTSRCCOPY, SRCINVERT, SRCAND, SRCPAINT, BLACKNESS, WHITENESS, DSTINVERT.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// Fills a block with the selected brush (PATCOPY), or BLACKNESS, WHITENESS, DSTINVERT.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

// Brushes, pens, colours
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
// The system colours of the handheld's default scheme.
DWORD GetSysColor(int nIndex);
// A stock brush of a system colour (never to be freed).
HBRUSH GetSysColorBrush(int nIndex);
// Fills the rectangle (right and bottom excluded). hbr may also be (HBRUSH)(COLOR_x + 1).
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
// Draws a one-pixel frame with the brush.
int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
BOOL InvertRect(HDC hDC, const RECT* lprc);
// Outline with the selected pen, inside filled with the selected brush (right, bottom excluded).
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
// A line with the selected pen from the current position to (x, y), the end point excluded.
BOOL LineTo(HDC hdc, int x, int y);

// Text
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
// A font of DejaVu Sans (the platform's only face) at the height asked.
HFONT CreateFontIndirectW(const LOGFONTW* lplf);
// Draws text in a rectangle with the DT_ format flags; returns the text's height, 0 on failure.
// DT_CALCRECT only measures: right and bottom of the rectangle are set to fit the text.
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
// Draws text with its top-left at (x, y); ETO_OPAQUE fills lprect, ETO_CLIPPED clips to it.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                 const INT* lpDx);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);

// Icons
// RT_GROUP_ICON resource by name or number, at the largest size it holds (32 x 32 here).
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
BOOL DestroyIcon(HICON hIcon);
// Draws an icon at its own size with the transparency of its mask.
BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);

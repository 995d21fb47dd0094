// Resources of the program's module: lookup by type and name, raw data, string tables.
#pragma once

#include "win/types.h"

// A resource number passed where a name is expected: the pointer's value is the number.
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

// The program's own module (the instance passed to WinMain) for NULL; no other module exists.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

// Finds a resource by name and type (each a number from MAKEINTRESOURCEW or a string,
// compared case-insensitively), preferring US English (1033), then neutral, then any
// language. hModule is the program's instance or NULL. NULL and
// ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND when absent.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// As FindResourceW, for one language only (0 = neutral, then the preference order above).
HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
// The resource's data; it stays valid for the whole process and must not be written.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
// The data's address (the loaded handle is the address already).
LPVOID LockResource(HGLOBAL hResData);
// The data's size in bytes; 0 for a null handle.
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Nothing to free: resources live as long as the process.
BOOL FreeResource(HGLOBAL hResData);

// Copies string uID into lpBuffer, at most cchBufferMax - 1 characters, and terminates it;
// returns the characters copied (0 when the string does not exist, with lpBuffer emptied).
// With cchBufferMax 0, stores at lpBuffer a read-only pointer to the string itself (not
// terminated) and returns its full length.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

#define FindResource FindResourceW
#define FindResourceEx FindResourceExW
#define LoadString LoadStringW
#define GetModuleHandle GetModuleHandleW

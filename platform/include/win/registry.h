// The registry: a hive of keys holding named values, each a type tag and raw bytes.
#pragma once

#include "win/types.h"

typedef DWORD REGSAM;

// The predefined root keys. They are always open; closing one does nothing.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

// Access rights asked for when a key is opened.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003F

// Value type tags. They are stored as written and never checked against the data.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Options of RegCreateKeyExW.
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001

// Dispositions reported by RegCreateKeyExW.
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif

// Every call returns ERROR_SUCCESS or an error code (it does not set the last error).
// Key paths are names separated by single backslashes and compared without regard to case
// (ASCII and Latin-1 letters); a name keeps the case it was created with.

// Opens an existing key below hKey; ERROR_FILE_NOT_FOUND when it does not exist. An empty or
// null lpSubKey opens hKey itself again. ulOptions is ignored.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult);

// Opens the key below hKey, creating it and any missing parents; *lpdwDisposition (if given)
// tells which happened. Class and security attributes are accepted and not kept. Volatile
// keys are not supported (ERROR_NOT_SUPPORTED). hKey needs KEY_CREATE_SUB_KEY.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);

// Reads a value (null or empty name: the key's default value). *lpType gets the tag as it was
// written. With lpData null, only the size is reported. A value larger than *lpcbData fails
// with ERROR_MORE_DATA, sets *lpcbData to its size and leaves the buffer untouched; otherwise
// only the value's bytes are written and *lpcbData becomes its length. hKey needs
// KEY_QUERY_VALUE; lpReserved must be null.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);

// Stores a value with the type tag and bytes given, replacing any value of that name. Values
// are limited to 1 MiB. hKey needs KEY_SET_VALUE.
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);

// Closes a key. When values or keys were changed through it, the hive is made durable before
// this returns (the file backend writes its file); a failed write is returned here, the handle
// is closed all the same and the changes stay in force in memory.
LONG RegCloseKey(HKEY hKey);

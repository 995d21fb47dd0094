// The C library's wide-character header, plus the swscanf the API's programs call on their
// 16-bit text. On the handheld wchar_t is 16 bits and WCHAR is wchar_t, so the C library's
// swscanf reads WCHAR text; here wchar_t is 32 bits and WCHAR is char16_t, so the system's
// header is kept as it is and the WCHAR form is added beside its own as an overload.
// No #pragma once: the system's header guards itself and must be reached whenever this one is.
#include_next <wchar.h>

#if defined(__cplusplus) && !defined(CORVANE_WCHAR_H)
#define CORVANE_WCHAR_H

// scanf-style reading of 16-bit (WCHAR) text: %d %x %X %u %c %s with widths. Returns the
// number of fields stored, or -1 (EOF) when the input ends before the first conversion.
int swscanf(const char16_t* buffer, const char16_t* format, ...);

#endif

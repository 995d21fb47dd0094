// Which font files gdi draws its text with: fontconfig's answer under the user's configuration.
// Internal to gdi/.
#pragma once

#include <optional>
#include <string>

namespace platform::gdi {

struct FontFile {
    std::string path;
    int index = 0; // face in the file
};

struct FontFiles {
    std::optional<FontFile> regular, bold;
    std::string error; // why neither weight was found, when neither was
};

// Asks fontconfig once for the family (then the nearest sans-serif face) at both weights.
// fontconfig is loaded for the question and unloaded after it, with everything it read: it
// is needed once in the process's life, and its code, its XML parser, its tables and caches
// would otherwise stay for nothing. Not thread-safe: gdi calls it under its draw lock.
FontFiles find_font_files(const char* family, const char* fallback_family);

// The same with fontconfig taken from the file named; what a missing library gives, for tests.
FontFiles find_font_files_with(const char* fontconfig_file, const char* family,
                               const char* fallback_family);

} // namespace platform::gdi

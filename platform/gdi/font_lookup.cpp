#include "gdi/font_lookup.h"

#include "backends/library/shared_library.h"

#include <fontconfig/fontconfig.h>

#include <malloc.h>

namespace platform::gdi {

namespace {

constexpr const char* kFontconfigFile = "libfontconfig.so.1";

// The one list of functions used: it is expanded once to declare the pointers and once to resolve
// them, so a function added here gets both.
#define CORVANE_FONTCONFIG_FUNCTIONS(X)                                                            \
    X(FcInitLoadConfigAndFonts)                                                                    \
    X(FcConfigDestroy)                                                                             \
    X(FcConfigSubstitute)                                                                          \
    X(FcDefaultSubstitute)                                                                         \
    X(FcFontMatch)                                                                                 \
    X(FcPatternCreate)                                                                             \
    X(FcPatternDestroy)                                                                            \
    X(FcPatternAddString)                                                                          \
    X(FcPatternAddInteger)                                                                         \
    X(FcPatternAddBool)                                                                            \
    X(FcPatternGetString)                                                                          \
    X(FcPatternGetInteger)                                                                         \
    X(FcFini)

struct Fontconfig {
#define CORVANE_FONTCONFIG_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_FONTCONFIG_FUNCTIONS(CORVANE_FONTCONFIG_POINTER)
#undef CORVANE_FONTCONFIG_POINTER
};

#define CORVANE_FONTCONFIG_FUNCTION(name) CORVANE_LIBRARY_FUNCTION(Fontconfig, name),
constexpr library::Function<Fontconfig> kFunctions[] = {
    CORVANE_FONTCONFIG_FUNCTIONS(CORVANE_FONTCONFIG_FUNCTION)};
#undef CORVANE_FONTCONFIG_FUNCTION

// fontconfig's best match for the family (then any sans-serif face) at the weight.
std::optional<FontFile> match(const Fontconfig& fc, FcConfig* config, const char* family,
                              const char* fallback_family, bool bold) {
    std::optional<FontFile> found;
    FcPattern* pattern = fc.FcPatternCreate();
    if (!pattern) return found;
    fc.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Added second, so it ranks behind the preferred family, which is tried first.
    fc.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fallback_family));
    fc.FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    fc.FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: the first applies the configuration's rules,
    // the second fills in what the pattern still leaves unset.
    fc.FcConfigSubstitute(config, pattern, FcMatchPattern);
    fc.FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* matched = fc.FcFontMatch(config, pattern, &result)) {
        FcChar8* file = nullptr;
        int index = 0;
        if (fc.FcPatternGetString(matched, FC_FILE, 0, &file) == FcResultMatch && file) {
            // The result is not checked: without an index in the pattern, 0 stays, the first face
            // of the file.
            fc.FcPatternGetInteger(matched, FC_INDEX, 0, &index);
            // The path is copied into a std::string here because `file` points into `matched`,
            // which is destroyed just below.
            found = FontFile{reinterpret_cast<const char*>(file), index};
        }
        fc.FcPatternDestroy(matched);
    }
    fc.FcPatternDestroy(pattern);
    return found;
}

} // namespace

FontFiles find_font_files_with(const char* fontconfig_file, const char* family,
                               const char* fallback_family) {
    FontFiles files;
    // Whether another part of the process (a library a backend loaded) has fontconfig already:
    // then its state is that part's too, and stays.
    bool already = library::is_loaded(fontconfig_file);
    library::OpenLibrary handle;
    if (!handle.open({std::string("fontconfig (") + fontconfig_file + ") cannot be loaded",
                      {fontconfig_file}},
                     files.error))
        return files;
    Fontconfig fc;
    if (handle.resolve<Fontconfig>(kFunctions, fc, files.error)) {
        // The user's configuration, loaded for both weights and then dropped whole.
        if (FcConfig* config = fc.FcInitLoadConfigAndFonts()) {
            files.regular = match(fc, config, family, fallback_family, false);
            files.bold = match(fc, config, family, fallback_family, true);
            fc.FcConfigDestroy(config);
        }
        if (!files.regular && !files.bold) files.error = "fontconfig finds no sans-serif face";
        // Nobody else in the process uses fontconfig: it can end, and go.
        if (!already) fc.FcFini();
    }
    handle.close(); // not kept: needed once in the process's life
    // The heap fontconfig freed goes back to the system before the windows' surfaces are
    // made, so it never adds to the process's peak.
    malloc_trim(0);
    return files;
}

FontFiles find_font_files(const char* family, const char* fallback_family) {
    return find_font_files_with(kFontconfigFile, family, fallback_family);
}

} // namespace platform::gdi

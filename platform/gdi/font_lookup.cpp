/*
 * Answers which files hold the regular and bold faces by loading fontconfig at run time, querying
 * it twice and unloading it. The library is opened first, then every function in one macro list is
 * resolved into a table of pointers, and both matches run through that table against a single
 * configuration. Results leave as owned strings, so they outlive the library. Teardown runs in
 * reverse: patterns, configuration, fontconfig's global state, then the library handle.
 */
#include "gdi/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <dlfcn.h>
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
// decltype takes the signature from the fontconfig header without evaluating the name, so the
// program needs no link-time reference to the library.
#define CORVANE_FONTCONFIG_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_FONTCONFIG_FUNCTIONS(CORVANE_FONTCONFIG_POINTER)
#undef CORVANE_FONTCONFIG_POINTER
};

// The library's functions, or false and `error` set.
bool resolve(void* handle, const char* file, Fontconfig& fc, std::string& error) {
// The return leaves resolve() itself at the first missing symbol; pointers later in the list are
// then still null, so the table may be used only after true.
#define CORVANE_FONTCONFIG_RESOLVE(name)                                                           \
    fc.name = reinterpret_cast<decltype(fc.name)>(dlsym(handle, #name));                           \
    if (!fc.name) {                                                                                \
        error = std::string(file) + " has no " #name;                                              \
        return false;                                                                              \
    }
    CORVANE_FONTCONFIG_FUNCTIONS(CORVANE_FONTCONFIG_RESOLVE)
#undef CORVANE_FONTCONFIG_RESOLVE
    return true;
}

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
    void* already = dlopen(fontconfig_file, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD took a reference if the library was present; this gives it back, and `already`
    // serves afterwards only as a flag.
    if (already) dlclose(already);
    void* handle = dlopen(fontconfig_file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        files.error = std::string("fontconfig (") + fontconfig_file +
                      ") cannot be loaded: " + (why ? why : "no reason given");
        return files;
    }
    Fontconfig fc;
    if (resolve(handle, fontconfig_file, fc, files.error)) {
        // The user's configuration, loaded for both weights and then dropped whole.
        if (FcConfig* config = fc.FcInitLoadConfigAndFonts()) {
            files.regular = match(fc, config, family, fallback_family, false);
            files.bold = match(fc, config, family, fallback_family, true);
            fc.FcConfigDestroy(config);
        }
        // One weight found is enough to leave the error empty; the absent one is then just an
        // empty optional, which font_face() reports in its own words.
        if (!files.regular && !files.bold) files.error = "fontconfig finds no sans-serif face";
        // Nobody else in the process uses fontconfig: it can end, and go.
        if (!already) fc.FcFini();
    }
    // Runs whether or not resolve() succeeded, and after the last call through `fc`, whose
    // pointers may lead nowhere once the library is unmapped.
    dlclose(handle);
    // The heap fontconfig freed goes back to the system before the windows' surfaces are
    // made, so it never adds to the process's peak.
    malloc_trim(0);
    return files;
}

FontFiles find_font_files(const char* family, const char* fallback_family) {
    return find_font_files_with(kFontconfigFile, family, fallback_family);
}

} // namespace platform::gdi

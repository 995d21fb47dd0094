// Where text gets its font files: fontconfig, asked once and unloaded after; the file read as
// FreeType needs its parts, never mapped.
#include "fixture.h"

#include "gdi/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace gdi_test;

namespace {

// The lines of /proc/self/maps that name `library`.
std::string mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string found;
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) found += line + "\n";
    return found;
}

// Text is drawn, and neither fontconfig nor its XML parser is left in the process, nor is the
// font file mapped.
TEST(FontLookup, OnlyFreeTypeStaysOnceTextIsDrawn) {
    Canvas canvas(60, 20);
    RECT r{0, 0, 60, 20};
    ASSERT_GT(DrawTextW(canvas.dc, u"Hello", 5, &r, DT_LEFT), 0);
    ASSERT_NE(canvas.ink(), (RECT{0, 0, 0, 0})) << "the text was drawn";
    EXPECT_EQ(mapped("libfontconfig"), "");
    EXPECT_EQ(mapped("libexpat"), "");
    EXPECT_EQ(mapped(".ttf"), "");
    EXPECT_NE(mapped("libfreetype"), "");
}

// Both weights come from one question, each its own face of the family.
TEST(FontLookup, BothWeightsOfTheFamily) {
    platform::gdi::FontFiles files = platform::gdi::find_font_files("DejaVu Sans", "sans-serif");
    ASSERT_TRUE(files.regular) << files.error;
    ASSERT_TRUE(files.bold) << files.error;
    EXPECT_NE(files.regular->path.find("DejaVuSans"), std::string::npos) << files.regular->path;
    EXPECT_NE(files.regular->path, files.bold->path);
    EXPECT_EQ(files.error, "");
    EXPECT_EQ(mapped("libfontconfig"), "");
}

// Without the library, no font and one line that names it and says why.
TEST(FontLookup, AMissingFontconfigIsNamed) {
    platform::gdi::FontFiles files = platform::gdi::find_font_files_with(
        "libcorvane-missing-fontconfig.so.1", "DejaVu Sans", "sans-serif");
    EXPECT_FALSE(files.regular);
    EXPECT_FALSE(files.bold);
    EXPECT_EQ(files.error.rfind("fontconfig (libcorvane-missing-fontconfig.so.1) cannot be "
                                "loaded: ",
                                0),
              0u)
        << files.error;
    EXPECT_NE(files.error.find("No such file"), std::string::npos) << files.error;
    EXPECT_EQ(files.error.find('\n'), std::string::npos);
}

// fontconfig loaded by another part of the process before the lookup: its state (here the
// current configuration) is that part's and stays as it was. 0, or a bit for what went wrong.
int lookup_beside_another_user() {
    void* handle = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return 1;
    auto reference = reinterpret_cast<decltype(&FcConfigReference)>(
        dlsym(handle, "FcConfigReference"));
    auto current = reinterpret_cast<decltype(&FcConfigGetCurrent)>(
        dlsym(handle, "FcConfigGetCurrent"));
    if (!reference || !current) return 2;
    FcConfig* held = reference(nullptr); // the current configuration, kept alive here
    if (!held) return 4;
    platform::gdi::FontFiles files = platform::gdi::find_font_files("DejaVu Sans", "sans-serif");
    int failed = 0;
    if (!files.regular) failed |= 8;
    if (current() != held) failed |= 16; // ended under its other user
    if (mapped("libfontconfig").empty()) failed |= 32;
    return failed;
}

TEST(FontLookup, FontconfigOfAnotherUserIsLeftAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(lookup_beside_another_user()), ::testing::ExitedWithCode(0), "");
}

} // namespace

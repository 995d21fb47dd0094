// PNG files of screenshots, for tests: the reference images and what a failing comparison
// leaves behind for a person to look at. libpng's simplified API; 8-bit RGBA on disk.
#pragma once

#include "support/automation.h"

#include <string>

namespace platform::testing {

// Writes the picture as PNG; false (and nothing left at path) on failure.
bool write_png(const std::string& path, const Screenshot& picture);
// Reads a PNG of any colour type into 0xAARRGGBB pixels; false and `error` set on failure.
bool read_png(const std::string& path, Screenshot& picture, std::string& error);

} // namespace platform::testing

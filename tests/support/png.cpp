// PNG reading and writing with libpng's simplified API. PNG_FORMAT_BGRA is B, G, R, A in
// memory: on this little-endian machine that is exactly a 0xAARRGGBB word.
#include "support/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace platform::testing {

// Moves Screenshot pixels to and from PNG files without reordering bytes, so the build stops on a
// big-endian target. Both functions zero a png_image, set its version and format, and return false
// on failure. The reader fills a local picture first, so the caller's changes only on success.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BGRA bytes are ARGB words here");

bool write_png(const std::string& path, const Screenshot& picture) {
    // libpng takes height rows of width * 4 bytes from the vector, so a shorter one would be read
    // past its end.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height)
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_BGRA;
    bool ok = png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(),
                                      picture.width * 4, nullptr) != 0;
    png_image_free(&image);
    if (!ok) std::remove(path.c_str());
    return ok;
}

bool read_png(const std::string& path, Screenshot& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    // Set after the header is read, because that step stores the file's own format here;
    // overriding it asks libpng to convert.
    image.format = PNG_FORMAT_BGRA;
    Screenshot out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), out.width * 4, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    picture = std::move(out);
    return true;
}

} // namespace platform::testing

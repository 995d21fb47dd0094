// A bounds-checked little-endian reader over resource bytes. Every read checks the remaining
// length first; a failed read leaves the position where it was.
#pragma once

#include <windows.h>

#include <cstring>
#include <span>
#include <string>

namespace platform {

class ByteReader {
  public:
    explicit ByteReader(std::span<const BYTE> data) : data_(data) {}

    size_t position() const { return pos_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }

    bool skip(size_t n) {
        if (n > remaining()) return false;
        pos_ += n;
        return true;
    }
    // To the next multiple of four from the start; false if that is past the end.
    bool align4() { return skip(((pos_ + 3) & ~size_t(3)) - pos_); }

    bool byte(BYTE& out) { return read(&out, 1); }
    bool word(WORD& out) { return read_le(out); }
    bool dword(DWORD& out) { return read_le(out); }
    bool signed_word(SHORT& out) {
        WORD w = 0;
        if (!read_le(w)) return false;
        out = SHORT(w);
        return true;
    }
    bool peek_word(WORD& out) const {
        if (remaining() < 2) return false;
        out = WORD(data_[pos_] | (data_[pos_ + 1] << 8));
        return true;
    }
    // A zero-terminated 16-bit string; false if the terminator is missing.
    bool string(std::u16string& out) {
        size_t start = pos_;
        std::u16string text;
        for (;;) {
            WORD c = 0;
            if (!word(c)) {
                pos_ = start;
                return false;
            }
            if (c == 0) break;
            text.push_back(char16_t(c));
        }
        out = std::move(text);
        return true;
    }
    bool bytes(std::span<const BYTE>& out, size_t n) {
        if (n > remaining()) return false;
        out = data_.subspan(pos_, n);
        pos_ += n;
        return true;
    }

  private:
    bool read(void* out, size_t n) {
        if (n > remaining()) return false;
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    template <class T> bool read_le(T& out) {
        if (sizeof(T) > remaining()) return false;
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= T(T(data_[pos_ + i]) << (8 * i));
        pos_ += sizeof(T);
        out = value;
        return true;
    }

    std::span<const BYTE> data_;
    size_t pos_ = 0;
};

} // namespace platform

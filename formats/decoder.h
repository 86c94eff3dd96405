// SPDX-License-Identifier: MIT
#pragma once
// The conversion of one encoding to UTF-8, the one part of the formats whose system calls
// differ: iconv on POSIX (decoder_posix.cpp); on Windows the code page the name stands for,
// through MultiByteToWideChar, and UTF-16 directly (decoder_win.cpp).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace varnolet::tools {

class Decoder {
  public:
    // Null when the encoding is not known.
    static std::unique_ptr<Decoder> open(const std::string& encoding);
    virtual ~Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    struct Step {
        std::size_t used = 0;      // input bytes converted
        std::size_t produced = 0;  // UTF-8 bytes written
        bool invalid = false;      // the input at `used` is not valid in the encoding
    };
    // Converts whole characters of `in` into `out` until either ends; a character cut off
    // at the end of `in` is left unused.
    virtual Step convert(std::string_view in, char* out, std::size_t room) = 0;

  protected:
    Decoder() = default;
};

}  // namespace varnolet::tools

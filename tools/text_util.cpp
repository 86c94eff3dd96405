// SPDX-License-Identifier: MIT
#include "tools/text_util.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace varnolet::tools {
namespace {

const auto kNoConverter = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// An iconv conversion to UTF-8 that is closed however its use ends.
struct Converter {
    iconv_t handle;
    explicit Converter(const std::string& encoding)
        : handle(iconv_open("UTF-8", encoding.c_str())) {}
    ~Converter() {
        if (handle != kNoConverter) iconv_close(handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
};

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0U) == 0xC0U) {
            length = 2;
            point = lead & 0x1FU;
        } else if ((lead & 0xF0U) == 0xE0U) {
            length = 3;
            point = lead & 0x0FU;
        } else if ((lead & 0xF8U) == 0xF0U) {
            length = 4;
            point = lead & 0x07U;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(length) > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0U) != 0x80U) return false;
            point = (point << 6U) | (next & 0x3FU);
        }
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000))
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isKnownEncoding(const std::string& encoding) {
    const Converter converter(encoding);
    return converter.handle != kNoConverter;
}

std::optional<std::string> convertToUtf8(std::string_view bytes, const std::string& encoding) {
    Converter converter(encoding);
    if (converter.handle == kNoConverter) return std::nullopt;
    std::string out;
    char buffer[4096];
    // iconv takes a non-const input pointer but does not write through it.
    auto* in = const_cast<char*>(bytes.data());  // NOLINT
    std::size_t inLeft = bytes.size();
    while (true) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t result = inLeft ? iconv(converter.handle, &in, &inLeft, &to, &toLeft)
                                          : iconv(converter.handle, nullptr, nullptr, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (result != static_cast<std::size_t>(-1)) {
            if (inLeft == 0 && to == buffer) return out;
            continue;
        }
        if (errno != E2BIG) return std::nullopt;  // invalid or incomplete input
    }
}

Utf8Input::Utf8Input(std::istream& in, const std::string& encoding)
    : in_(in), encoding_(encoding.empty() ? "UTF-8" : encoding) {
    in_.read(raw_.data(), static_cast<std::streamsize>(raw_.size()));
    rawLength_ = static_cast<std::size_t>(in_.gcount());
    const std::string_view start(raw_.data(), rawLength_);
    std::size_t skip = 0;
    if (start.starts_with("\xEF\xBB\xBF")) {
        encoding_ = "UTF-8";
        skip = 3;
    } else if (start.starts_with("\xFF\xFE")) {
        encoding_ = "UTF-16LE";
        skip = 2;
    } else if (start.starts_with("\xFE\xFF")) {
        encoding_ = "UTF-16BE";
        skip = 2;
    }
    bom_ = skip > 0;
    std::memmove(raw_.data(), raw_.data() + skip, rawLength_ - skip);
    rawLength_ -= skip;
    rawOffset_ = skip;
    if (!equalsIgnoringCase(encoding_, "UTF-8") && !equalsIgnoringCase(encoding_, "UTF8")) {
        iconv_t handle = iconv_open("UTF-8", encoding_.c_str());
        if (handle == kNoConverter)
            throw std::runtime_error("the encoding '" + encoding_ + "' is not known");
        converter_ = handle;
    }
    setg(nullptr, nullptr, nullptr);
}

Utf8Input::~Utf8Input() {
    if (converter_) iconv_close(static_cast<iconv_t>(converter_));
}

Utf8Input::int_type Utf8Input::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (true) {
        if (rawLength_ < raw_.size() && in_) {
            in_.read(raw_.data() + rawLength_,
                     static_cast<std::streamsize>(raw_.size() - rawLength_));
            rawLength_ += static_cast<std::size_t>(in_.gcount());
        }
        if (rawLength_ == 0) return traits_type::eof();
        if (!converter_) {
            std::memcpy(decoded_.data(), raw_.data(), rawLength_);
            setg(decoded_.data(), decoded_.data(), decoded_.data() + rawLength_);
            rawOffset_ += rawLength_;
            rawLength_ = 0;
            return traits_type::to_int_type(*gptr());
        }
        char* from = raw_.data();
        std::size_t fromLeft = rawLength_;
        char* to = decoded_.data();
        std::size_t toLeft = decoded_.size();
        const std::size_t result =
            iconv(static_cast<iconv_t>(converter_), &from, &fromLeft, &to, &toLeft);
        const int error = errno;
        const auto used = static_cast<std::size_t>(from - raw_.data());
        std::memmove(raw_.data(), from, fromLeft);
        rawLength_ = fromLeft;
        rawOffset_ += used;
        const auto produced = static_cast<std::size_t>(to - decoded_.data());
        if (result == static_cast<std::size_t>(-1)) {
            const bool atEnd = !in_;
            if (error == EILSEQ || (error == EINVAL && atEnd && produced == 0))
                throw std::runtime_error("byte " + std::to_string(rawOffset_ + 1) +
                                         " is not valid " + encoding_);
        }
        if (produced > 0) {
            setg(decoded_.data(), decoded_.data(), decoded_.data() + produced);
            return traits_type::to_int_type(*gptr());
        }
    }
}

}  // namespace varnolet::tools

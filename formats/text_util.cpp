// SPDX-License-Identifier: MIT
#include "formats/text_util.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "contact/contact_row.h"
#include "formats/decoder.h"

namespace varnolet::tools {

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

bool isKnownEncoding(const std::string& encoding) { return Decoder::open(encoding) != nullptr; }

std::optional<std::string> convertToUtf8(std::string_view bytes, const std::string& encoding) {
    const auto decoder = Decoder::open(encoding);
    if (!decoder) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (!bytes.empty()) {
        const auto step = decoder->convert(bytes, buffer, sizeof buffer);
        out.append(buffer, step.produced);
        bytes.remove_prefix(step.used);
        // Invalid, or a character cut off at the end.
        if (step.invalid || (step.used == 0 && step.produced == 0)) return std::nullopt;
    }
    return out;
}

namespace {

// True when `start` (the bytes read so far) and what `in` holds after it are UTF-8; reads
// the rest through, in blocks, and leaves `in` where it was. An input that cannot be read
// again counts as UTF-8.
bool restIsUtf8(std::istream& in, std::string_view start) {
    if (!in) return isValidUtf8(start);  // the first block held it all
    const std::istream::pos_type position = in.tellg();
    if (position == std::istream::pos_type(-1)) return true;
    std::string pending(start);
    std::vector<char> block(std::size_t{64} * 1024);
    bool valid = true;
    while (valid) {
        // A character cut off at the end waits for the next block.
        std::size_t end = pending.size();
        for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
            const auto byte = static_cast<unsigned char>(pending[pending.size() - back]);
            if ((byte & 0xC0U) == 0x80U) continue;
            const std::size_t length = byte >= 0xF0U   ? 4
                                       : byte >= 0xE0U ? 3
                                       : byte >= 0xC0U ? 2
                                                       : 1;
            if (length > back) end = pending.size() - back;
            break;
        }
        const bool last = !in;
        if (!isValidUtf8(std::string_view(pending).substr(0, last ? pending.size() : end))) {
            valid = false;
            break;
        }
        if (last) break;
        pending.erase(0, end);
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        pending.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    in.clear();
    in.seekg(position);
    return valid;
}

}  // namespace

Utf8Input::Utf8Input(std::istream& in, const std::string& encoding, bool guessWindows1252)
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
    if (guessWindows1252 && encoding.empty() && !bom_ &&
        !restIsUtf8(in_, std::string_view(raw_.data(), rawLength_))) {
        encoding_ = "windows-1252";
        guessed_ = true;
    }
    if (!equalsIgnoringCase(encoding_, "UTF-8") && !equalsIgnoringCase(encoding_, "UTF8")) {
        converter_ = Decoder::open(encoding_);
        if (!converter_) throw std::runtime_error("the encoding '" + encoding_ + "' is not known");
    }
    setg(nullptr, nullptr, nullptr);
}

Utf8Input::~Utf8Input() = default;

std::unique_ptr<Utf8Input> openUtf8Input(std::istream& in, const std::string& source,
                                         const std::string& encoding) {
    try {
        return std::make_unique<Utf8Input>(in, encoding, true);
    } catch (const std::runtime_error& error) {
        throw ToolError(source + ": " + error.what() + ".");
    }
}

std::string guessedWindows1252Warning(const std::string& source) {
    return "varnolet-db: warning: " + source +
           " is not valid UTF-8: read as Windows-1252; name its encoding with --encoding if it "
           "is another.\n";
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
        const auto step = converter_->convert(std::string_view(raw_.data(), rawLength_),
                                              decoded_.data(), decoded_.size());
        std::memmove(raw_.data(), raw_.data() + step.used, rawLength_ - step.used);
        rawLength_ -= step.used;
        rawOffset_ += step.used;
        const std::size_t produced = step.produced;
        const bool cutOffAtEnd = !in_ && produced == 0 && rawLength_ > 0;
        if ((step.invalid || cutOffAtEnd) && guessed_)
            throw std::runtime_error("byte " + std::to_string(rawOffset_ + 1) +
                                     " is neither UTF-8 nor Windows-1252; name the file's "
                                     "encoding with --encoding");
        if (step.invalid || cutOffAtEnd)
            throw std::runtime_error("byte " + std::to_string(rawOffset_ + 1) + " is not valid " +
                                     encoding_);
        if (produced > 0) {
            setg(decoded_.data(), decoded_.data(), decoded_.data() + produced);
            return traits_type::to_int_type(*gptr());
        }
    }
}

}  // namespace varnolet::tools

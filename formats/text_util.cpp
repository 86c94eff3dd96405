// SPDX-License-Identifier: MIT
#include "formats/text_util.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace varnolet::tools {

// The conversion of one encoding to UTF-8, the one part here whose system calls differ:
// iconv on POSIX; on Windows the code page the name stands for, through
// MultiByteToWideChar, and UTF-16 directly.
class Decoder {
  public:
    // Null when the encoding is not known.
    static std::unique_ptr<Decoder> open(const std::string& encoding);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    struct Step {
        std::size_t used = 0;      // input bytes converted
        std::size_t produced = 0;  // UTF-8 bytes written
        bool invalid = false;      // the input at `used` is not valid in the encoding
    };
    // Converts whole characters of `in` into `out` until either ends; a character cut off
    // at the end of `in` is left unused.
    Step convert(std::string_view in, char* out, std::size_t room);

  private:
    Decoder() = default;
#ifdef _WIN32
    enum class Kind { Utf16Le, Utf16Be, Utf8, CodePage };
    Kind kind_ = Kind::CodePage;
    unsigned codePage_ = 0;
    bool doubleByte_ = false;
    Step convertCodePage(std::string_view in, char* out, std::size_t room) const;
    Step convertUtf16(std::string_view in, char* out, std::size_t room) const;
#else
    iconv_t handle_{};
#endif
};

namespace {

#ifdef _WIN32

// The Windows code page an encoding name stands for; 0 when none. Names are compared
// without case and without '-', '_', ' ' and '.', so "Windows-1252", "CP1252" and "cp_1252"
// are one.
unsigned codePageOf(const std::string& encoding) {
    std::string name;
    for (const char c : encoding)
        if (c != '-' && c != '_' && c != ' ' && c != '.')
            name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    struct Named {
        const char* name;
        unsigned codePage;
    };
    static constexpr Named kNames[] = {
        {"utf8", 65001},      {"ascii", 20127},    {"usascii", 20127}, {"latin1", 28591},
        {"latin2", 28592},    {"latin9", 28605},   {"koi8r", 20866},   {"koi8u", 21866},
        {"shiftjis", 932},    {"sjis", 932},       {"mskanji", 932},   {"gbk", 936},
        {"gb2312", 936},      {"big5", 950},       {"euckr", 51949},   {"eucjp", 20932},
        {"macintosh", 10000}, {"macroman", 10000}, {"mac", 10000},
    };
    for (const Named& named : kNames)
        if (name == named.name) return named.codePage;
    auto number = [](std::string_view digits) -> unsigned {
        if (digits.empty() || digits.size() > 5) return 0;
        unsigned value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return 0;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value;
    };
    const std::string_view view(name);
    if (view.starts_with("iso8859")) {
        const unsigned part = number(view.substr(7));
        return part >= 1 && part <= 16 ? 28590 + part : 0;
    }
    for (const std::string_view prefix : {"windows", "cp", "ibm"})
        if (view.starts_with(prefix)) return number(view.substr(prefix.size()));
    return 0;
}

// Appends the UTF-8 form of `point` at `out`; returns the bytes written.
std::size_t putUtf8(std::uint32_t point, char* out) {
    auto byte = [](std::uint32_t value) { return static_cast<char>(value); };
    if (point < 0x80) {
        out[0] = byte(point);
        return 1;
    }
    if (point < 0x800) {
        out[0] = byte(0xC0U | (point >> 6U));
        out[1] = byte(0x80U | (point & 0x3FU));
        return 2;
    }
    if (point < 0x10000) {
        out[0] = byte(0xE0U | (point >> 12U));
        out[1] = byte(0x80U | ((point >> 6U) & 0x3FU));
        out[2] = byte(0x80U | (point & 0x3FU));
        return 3;
    }
    out[0] = byte(0xF0U | (point >> 18U));
    out[1] = byte(0x80U | ((point >> 12U) & 0x3FU));
    out[2] = byte(0x80U | ((point >> 6U) & 0x3FU));
    out[3] = byte(0x80U | (point & 0x3FU));
    return 4;
}

#endif

}  // namespace

#ifdef _WIN32

std::unique_ptr<Decoder> Decoder::open(const std::string& encoding) {
    std::unique_ptr<Decoder> decoder(new Decoder);
    const std::string upper = upperAscii(encoding);
    if (upper == "UTF-16LE" || upper == "UTF16LE") {
        decoder->kind_ = Kind::Utf16Le;
        return decoder;
    }
    // Without a byte order mark, UTF-16 is big-endian, as iconv reads it.
    if (upper == "UTF-16BE" || upper == "UTF16BE" || upper == "UTF-16" || upper == "UTF16") {
        decoder->kind_ = Kind::Utf16Be;
        return decoder;
    }
    const unsigned codePage = codePageOf(encoding);
    if (codePage == 65001) {
        decoder->kind_ = Kind::Utf8;
        return decoder;
    }
    CPINFOEXW info{};
    // Code pages of more than two bytes a character (GB18030) would need their own rules for
    // a character cut off at the end of a block.
    if (codePage == 0 || GetCPInfoExW(codePage, 0, &info) == 0 || info.MaxCharSize > 2)
        return nullptr;
    decoder->codePage_ = codePage;
    decoder->doubleByte_ = info.MaxCharSize == 2;
    return decoder;
}

Decoder::~Decoder() = default;

Decoder::Step Decoder::convert(std::string_view in, char* out, std::size_t room) {
    if (kind_ == Kind::Utf16Le || kind_ == Kind::Utf16Be) return convertUtf16(in, out, room);
    // One input byte gives at most three of UTF-8, in these encodings.
    in = in.substr(0, room / 3);
    if (kind_ == Kind::Utf8) {
        // A sequence begun in the last three bytes may be cut off.
        std::size_t end = in.size();
        for (std::size_t back = 1; back <= 3 && back <= in.size(); ++back) {
            const auto byte = static_cast<unsigned char>(in[in.size() - back]);
            if ((byte & 0xC0U) != 0x80U) {
                const std::size_t length = byte >= 0xF0U   ? 4
                                           : byte >= 0xE0U ? 3
                                           : byte >= 0xC0U ? 2
                                                           : 1;
                if (length > back) end = in.size() - back;
                break;
            }
        }
        if (!isValidUtf8(in.substr(0, end))) return {0, 0, true};
        std::memcpy(out, in.data(), end);
        return {end, end, false};
    }
    return convertCodePage(in, out, room);
}

Decoder::Step Decoder::convertCodePage(std::string_view in, char* out, std::size_t room) const {
    // Where each character starts: a lead byte takes its trail byte along.
    std::vector<std::size_t> starts;
    std::size_t end = 0;
    while (end < in.size()) {
        const bool lead = doubleByte_ && IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(in[end]));
        const std::size_t length = lead ? 2 : 1;
        if (end + length > in.size()) break;
        starts.push_back(end);
        end += length;
    }
    auto toUtf8 = [&](std::size_t from, std::size_t to, char* target,
                      std::size_t space) -> std::optional<std::size_t> {
        if (from == to) return 0;
        std::vector<wchar_t> wide(to - from);
        const int units = MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, in.data() + from,
                                              static_cast<int>(to - from), wide.data(),
                                              static_cast<int>(wide.size()));
        if (units <= 0) return std::nullopt;
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, target,
                                              static_cast<int>(space), nullptr, nullptr);
        if (bytes <= 0) return std::nullopt;
        return static_cast<std::size_t>(bytes);
    };
    if (const auto produced = toUtf8(0, end, out, room)) return {end, *produced, false};
    // Some character is not valid: convert up to the first that is not, to name its place.
    std::size_t good = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : end;
        char probe[8];
        if (!toUtf8(starts[i], next, probe, sizeof probe)) break;
        good = next;
    }
    const auto produced = toUtf8(0, good, out, room);
    return {good, produced.value_or(0), true};
}

Decoder::Step Decoder::convertUtf16(std::string_view in, char* out, std::size_t room) const {
    Step step;
    auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(in[at]);
        const auto second = static_cast<unsigned char>(in[at + 1]);
        return kind_ == Kind::Utf16Le ? static_cast<std::uint32_t>(first | (second << 8U))
                                      : static_cast<std::uint32_t>((first << 8U) | second);
    };
    while (step.used + 2 <= in.size() && step.produced + 4 <= room) {
        std::uint32_t point = unit(step.used);
        std::size_t length = 2;
        if (point >= 0xDC00 && point < 0xE000) {
            step.invalid = true;
            break;
        }
        if (point >= 0xD800 && point < 0xDC00) {
            if (step.used + 4 > in.size()) break;
            const std::uint32_t low = unit(step.used + 2);
            if (low < 0xDC00 || low >= 0xE000) {
                step.invalid = true;
                break;
            }
            point = 0x10000 + ((point - 0xD800) << 10U) + (low - 0xDC00);
            length = 4;
        }
        step.produced += putUtf8(point, out + step.produced);
        step.used += length;
    }
    return step;
}

#else

std::unique_ptr<Decoder> Decoder::open(const std::string& encoding) {
    const iconv_t handle = iconv_open("UTF-8", encoding.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
        return nullptr;
    std::unique_ptr<Decoder> decoder(new Decoder);
    decoder->handle_ = handle;
    return decoder;
}

Decoder::~Decoder() { iconv_close(handle_); }

Decoder::Step Decoder::convert(std::string_view in, char* out, std::size_t room) {
    // iconv takes a non-const input pointer but does not write through it.
    auto* from = const_cast<char*>(in.data());  // NOLINT
    std::size_t fromLeft = in.size();
    char* to = out;
    std::size_t toLeft = room;
    const std::size_t result = iconv(handle_, &from, &fromLeft, &to, &toLeft);
    const int error = errno;
    Step step{static_cast<std::size_t>(from - in.data()), static_cast<std::size_t>(to - out),
              false};
    // E2BIG: the output is full; EINVAL: a character cut off at the end.
    if (result == static_cast<std::size_t>(-1) && error == EILSEQ) step.invalid = true;
    return step;
}

#endif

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
        converter_ = Decoder::open(encoding_);
        if (!converter_) throw std::runtime_error("the encoding '" + encoding_ + "' is not known");
    }
    setg(nullptr, nullptr, nullptr);
}

Utf8Input::~Utf8Input() = default;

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

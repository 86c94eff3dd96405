// SPDX-License-Identifier: MIT
// Encodings through the Windows code pages, and UTF-16 directly.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "formats/decoder.h"
#include "formats/text_util.h"

namespace varnolet::tools {
namespace {

class WindowsDecoder final : public Decoder {
  public:
    enum class Kind { Utf16Le, Utf16Be, Utf8, CodePage };
    explicit WindowsDecoder(Kind kind, unsigned codePage = 0, bool doubleByte = false)
        : kind_(kind),
          codePage_(codePage),
          doubleByte_(doubleByte),
          hasUndefinedBytes_(codePage == 874 || (codePage >= 1250 && codePage <= 1258)) {}

    Step convert(std::string_view in, char* out, std::size_t room) override;

  private:
    Kind kind_;
    unsigned codePage_;
    bool doubleByte_;
    bool hasUndefinedBytes_;
    Step convertCodePage(std::string_view in, char* out, std::size_t room) const;
    Step convertUtf16(std::string_view in, char* out, std::size_t room) const;
};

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

WindowsDecoder::Step WindowsDecoder::convert(std::string_view in, char* out, std::size_t room) {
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

WindowsDecoder::Step WindowsDecoder::convertCodePage(std::string_view in, char* out,
                                                     std::size_t room) const {
    // Windows gives the five bytes that Windows-1252 leaves undefined control characters;
    // iconv refuses them, and so does this, so that a file reads alike on both systems.
    bool undefined = false;
    if (codePage_ == 1252) {
        const std::size_t at = in.find_first_of("\x81\x8D\x8F\x90\x9D");
        if (at != std::string_view::npos) {
            in = in.substr(0, at);
            undefined = true;
        }
    }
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
        // The Windows-125x and Thai code pages leave a few bytes without a character, which
        // Windows turns into C1 controls where iconv refuses them (0x81 in Windows-1252).
        if (hasUndefinedBytes_ && std::any_of(wide.begin(), wide.begin() + units, [](wchar_t unit) {
                return unit >= 0x80 && unit <= 0x9F;
            }))
            return std::nullopt;
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, target,
                                              static_cast<int>(space), nullptr, nullptr);
        if (bytes <= 0) return std::nullopt;
        return static_cast<std::size_t>(bytes);
    };
    if (const auto produced = toUtf8(0, end, out, room)) return {end, *produced, undefined};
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

WindowsDecoder::Step WindowsDecoder::convertUtf16(std::string_view in, char* out,
                                                  std::size_t room) const {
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

}  // namespace

std::unique_ptr<Decoder> Decoder::open(const std::string& encoding) {
    using Kind = WindowsDecoder::Kind;
    const std::string upper = upperAscii(encoding);
    if (upper == "UTF-16LE" || upper == "UTF16LE") {
        return std::make_unique<WindowsDecoder>(Kind::Utf16Le);
    }
    // Without a byte order mark, UTF-16 is big-endian, as iconv reads it.
    if (upper == "UTF-16BE" || upper == "UTF16BE" || upper == "UTF-16" || upper == "UTF16") {
        return std::make_unique<WindowsDecoder>(Kind::Utf16Be);
    }
    const unsigned codePage = codePageOf(encoding);
    if (codePage == 65001) {
        return std::make_unique<WindowsDecoder>(Kind::Utf8);
    }
    CPINFOEXW info{};
    // Code pages of more than two bytes a character (GB18030) would need their own rules for
    // a character cut off at the end of a block.
    if (codePage == 0 || GetCPInfoExW(codePage, 0, &info) == 0 || info.MaxCharSize > 2)
        return nullptr;
    return std::make_unique<WindowsDecoder>(Kind::CodePage, codePage, info.MaxCharSize == 2);
}

}  // namespace varnolet::tools

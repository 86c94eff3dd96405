// SPDX-License-Identifier: MIT
#include "formats/vcard_lines.h"

#include <algorithm>

#include "formats/text_util.h"

namespace varnolet::tools::vcard {
namespace {

void addType(Parameters& parameters, std::string_view type) {
    const std::string name = lowerAscii(trimmed(type));
    if (name == "pref") {
        parameters.pref = 1;
        return;
    }
    if (name == "cell" || name == "mobile" || name == "iphone")
        parameters.types |= kCell;
    else if (name == "voice")
        parameters.types |= kVoice;
    else if (name == "work")
        parameters.types |= kWork;
    else if (name == "home")
        parameters.types |= kHome;
    else if (name == "fax")
        parameters.types |= kFax;
    else if (name == "pager")
        parameters.types |= kPager;
}

std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// A parameter value's escapes: RFC 6868's carets, and the backslashes that writers (and
// RFC 6350's own example of LABEL) use as in property values.
std::string parameterDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' || next == 'N' || next == '\\' || next == ',' || next == ';') {
                out += next == 'n' || next == 'N' ? '\n' : next;
                ++i;
                continue;
            }
        }
        if (text[i] == '^' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n') {
                out += '\n';
                ++i;
                continue;
            }
            if (next == '^' || next == '\'') {
                out += next == '^' ? '^' : '"';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Calls `visit` with each piece of `text` between the `separator`s that stand outside quotes.
template <typename Visit>
void forEachPiece(std::string_view text, char separator, Visit visit) {
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '"') quoted = !quoted;
        if (i == text.size() || (text[i] == separator && !quoted)) {
            visit(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// True when the parameters of a line (what stands before its first colon) name
// quoted-printable, whose lines end in "=" where the writer broke them.
bool isQuotedPrintableLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    const std::string head = upperAscii(line.substr(0, colon));
    return head.find("QUOTED-PRINTABLE") != std::string::npos;
}

// Room for a content line's name and parameters beside a value of the limit.
constexpr std::size_t kLineRoom = std::size_t{64} * 1024;

}  // namespace

void LineReader::readPhysical(bool first) {
    constexpr int kEnd = std::char_traits<char>::eof();
    ++physicalLines_;
    const std::size_t start = logical_.size();
    const std::size_t most = limit_ + kLineRoom;
    bool keep = !discard_;
    for (int c = in_.sbumpc(); c != kEnd && c != '\n'; c = in_.sbumpc()) {
        if (!keep) continue;
        if (logical_.size() >= most) throw LineTooLong(logicalLine_, limit_);
        if (logical_.size() == logical_.capacity())
            logical_.reserve(std::min(most, std::max<std::size_t>(128, logical_.capacity() * 2)));
        logical_ += static_cast<char>(c);
        // The value of a binary property is read past: the line ends after its colon.
        if (first && c == ':') {
            const std::size_t nameEnd = logical_.find_first_of(";:");
            std::string_view name = std::string_view(logical_).substr(0, nameEnd);
            if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
                name.remove_prefix(dot + 1);
            discard_ = isBinaryProperty(upperAscii(trimmed(name)));
            keep = !discard_;
            first = false;
        }
    }
    if (logical_.size() > start && logical_.back() == '\r') logical_.pop_back();
}

bool LineReader::endsInSoftBreak() const {
    return !discard_ && !logical_.empty() && logical_.back() == '=' &&
           isQuotedPrintableLine(logical_);
}

bool LineReader::next(std::string& line, long long& number) {
    constexpr int kEnd = std::char_traits<char>::eof();
    if (!have_) {
        if (in_.sgetc() == kEnd) return false;
        logical_.clear();
        discard_ = false;
        logicalLine_ = physicalLines_ + 1;
        readPhysical(true);
        have_ = true;
    }
    while (true) {
        const int c = in_.sgetc();
        if (c == kEnd) break;
        if (c == ' ' || c == '\t') {
            in_.sbumpc();
            if (endsInSoftBreak()) logical_.pop_back();
            readPhysical(false);
            continue;
        }
        if (endsInSoftBreak()) {
            logical_.pop_back();
            readPhysical(false);
            continue;
        }
        line.swap(logical_);
        number = logicalLine_;
        logical_.clear();
        discard_ = false;
        logicalLine_ = physicalLines_ + 1;
        readPhysical(true);
        return true;
    }
    have_ = false;
    line.swap(logical_);
    number = logicalLine_;
    return true;
}

bool isBase64Line(std::string_view line) {
    return line.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t") ==
           std::string_view::npos;
}

bool isBinaryProperty(std::string_view name) {
    return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

std::optional<ContentLine> splitLine(std::string_view line) {
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    std::size_t nameEnd = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (nameEnd == std::string_view::npos && (c == ';' || c == ':')) nameEnd = i;
        if (c == '"' && nameEnd != std::string_view::npos) quoted = !quoted;
        if (c == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = trimmed(line.substr(0, nameEnd));
    // A group ("item1.TEL") ties properties together for their writer; the property stands.
    std::string_view group;
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        group = name.substr(0, dot);
        name.remove_prefix(dot + 1);
    }
    return ContentLine{upperAscii(name), upperAscii(group), line.substr(nameEnd, colon - nameEnd),
                       line.substr(colon + 1)};
}

Parameters parseParameters(std::string_view text) {
    Parameters parameters;
    if (text.empty()) return parameters;
    forEachPiece(text.substr(1), ';', [&](std::string_view piece) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            // vCard 2.1 writes bare parameters such as "TEL;CELL;PREF:".
            const std::string bare = upperAscii(trimmed(piece));
            if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT")
                parameters.encoding = bare;
            else
                addType(parameters, bare);
            return;
        }
        const std::string name = upperAscii(trimmed(piece.substr(0, equals)));
        const std::string_view values = piece.substr(equals + 1);
        if (name == "TYPE") {
            forEachPiece(values, ',', [&](std::string_view value) {
                forEachPiece(unquoted(value), ',',
                             [&](std::string_view type) { addType(parameters, type); });
            });
        } else if (name == "VALUE") {
            parameters.value = lowerAscii(unquoted(values));
        } else if (name == "ENCODING") {
            parameters.encoding = upperAscii(unquoted(values));
        } else if (name == "CHARSET") {
            parameters.charset = std::string(unquoted(values));
        } else if (name == "LABEL") {
            if (!parameters.label) parameters.label = parameterDecoded(unquoted(values));
        } else if (name == "PREF") {
            int pref = 0;
            for (const char c : trimmed(unquoted(values))) {
                if (c < '0' || c > '9' || pref > 100) {
                    pref = 0;
                    break;
                }
                pref = pref * 10 + (c - '0');
            }
            if (pref >= 1 && pref <= 100 && (parameters.pref == 0 || pref < parameters.pref))
                parameters.pref = pref;
        } else if (name == "X-APPLE-OMIT-YEAR") {
            parameters.omitYear = std::string(trimmed(unquoted(values)));
        } else if (name == kNullParameter) {
            parameters.null = parameters.ours = true;
        } else if (name == kNewlineParameter) {
            parameters.crlf = equalsIgnoringCase(unquoted(values), "CRLF");
            parameters.ours = true;
        } else if (name == kNotesParameter) {
            parameters.notes = parameters.ours = true;
        } else if (name.starts_with("X-VARNOLET-")) {
            parameters.ours = true;
        }
    });
    return parameters;
}

std::string decodedValue(std::string_view raw, const Parameters& p, DecodeFault& fault,
                         const FileEncoding& file) {
    fault = DecodeFault::kNone;
    const bool quotedPrintable = p.encoding == "QUOTED-PRINTABLE";
    std::string bytes = quotedPrintable ? quotedPrintableDecoded(raw) : std::string(raw);
    std::string charset = equalsIgnoringCase(p.charset, "UTF-8") ? std::string() : p.charset;
    if (!quotedPrintable && file.decoded) charset.clear();
    if (quotedPrintable && p.charset.empty() && !file.singleByte.empty() && !isValidUtf8(bytes))
        charset = file.singleByte;
    if (!charset.empty()) {
        auto converted = convertToUtf8(bytes, charset);
        if (!converted) {
            fault = isKnownEncoding(charset) ? DecodeFault::kNotInCharset
                                             : DecodeFault::kUnknownCharset;
            return {};
        }
        bytes = std::move(*converted);
    }
    if (!isValidUtf8(bytes)) fault = DecodeFault::kNotUtf8;
    return bytes;
}

std::string quotedPrintableDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string unescaped(std::string_view text, bool crlf) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n' || next == 'N')
            out += crlf ? "\r\n" : "\n";
        else if (next == 'r')
            out += '\r';
        else
            out += next;
    }
    return out;
}

std::vector<std::string_view> components(std::string_view value, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            ++i;
        } else if (value[i] == separator) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(value.substr(start));
    return parts;
}

std::string joinedParts(std::string_view value, char separator, std::string_view glue, bool crlf,
                        bool all) {
    std::string joined;
    bool first = true;
    for (const std::string_view part : components(value, separator)) {
        const std::string text = unescaped(part, crlf);
        if (text.empty() && !all) continue;
        if (!first) joined += glue;
        joined += text;
        first = false;
    }
    return joined;
}

}  // namespace varnolet::tools::vcard

// SPDX-License-Identifier: MIT
#include "formats/vcard_lines.h"

#include "formats/text_util.h"

namespace varnolet::tools::vcard {
namespace {

void addType(Parameters& parameters, std::string_view type) {
    const std::string name = lowerAscii(trimmed(type));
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

// RFC 6868 caret escapes in parameter values, as LABEL uses for line breaks.
std::string caretDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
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

// Reads physical lines from a stream buffer; the line break (LF or CR LF) is not kept.
bool readPhysicalLine(std::streambuf& in, std::string& line) {
    line.clear();
    int c = in.sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    while (c != std::char_traits<char>::eof() && c != '\n') {
        line += static_cast<char>(c);
        c = in.sbumpc();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool LineReader::next(std::string& line, long long& number) {
    while (readPhysicalLine(in_, physical_)) {
        ++physicalLines_;
        const bool folded = !physical_.empty() && (physical_[0] == ' ' || physical_[0] == '\t');
        if (have_ && folded) {
            if (!discard_) logical_.append(physical_, 1);
            continue;
        }
        if (have_ && !discard_ && !logical_.empty() && logical_.back() == '=' &&
            isQuotedPrintableLine(logical_)) {
            logical_.pop_back();
            logical_ += physical_;
            continue;
        }
        const bool complete = have_;
        if (complete) {
            line.swap(logical_);
            number = logicalLine_;
        }
        logical_ = physical_;
        logicalLine_ = physicalLines_;
        have_ = true;
        const std::size_t nameEnd = logical_.find_first_of(";:");
        std::string_view name = std::string_view(logical_).substr(0, nameEnd);
        if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
            name.remove_prefix(dot + 1);
        const std::size_t colon = logical_.find(':');
        discard_ = colon != std::string::npos && isBinaryProperty(upperAscii(trimmed(name)));
        if (discard_) logical_.resize(colon + 1);
        if (complete) return true;
    }
    if (!have_) return false;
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
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name.remove_prefix(dot + 1);
    return ContentLine{upperAscii(name), line.substr(nameEnd, colon - nameEnd),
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
            if (!parameters.label) parameters.label = caretDecoded(unquoted(values));
        } else if (name == kNullParameter) {
            parameters.null = true;
        } else if (name == kNewlineParameter) {
            parameters.crlf = equalsIgnoringCase(unquoted(values), "CRLF");
        } else if (name == kNotesParameter) {
            parameters.notes = true;
        }
    });
    return parameters;
}

std::string decodedValue(std::string_view raw, const Parameters& p, DecodeFault& fault) {
    fault = DecodeFault::kNone;
    std::string bytes =
        p.encoding == "QUOTED-PRINTABLE" ? quotedPrintableDecoded(raw) : std::string(raw);
    if (!p.charset.empty() && !equalsIgnoringCase(p.charset, "UTF-8")) {
        auto converted = convertToUtf8(bytes, p.charset);
        if (!converted) {
            fault = isKnownEncoding(p.charset) ? DecodeFault::kNotInCharset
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

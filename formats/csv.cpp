// SPDX-License-Identifier: MIT
#include "formats/csv.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "contact/contact_table.h"
#include "formats/csv_header.h"
#include "formats/csv_records.h"
#include "formats/csv_rows.h"
#include "formats/text_util.h"

namespace varnolet::tools {
namespace {

void writeField(std::ostream& out, const std::optional<std::string>& value) {
    if (!value) return;
    if (!value->empty() && value->find_first_of(",\"\r\n") == std::string::npos) {
        out << *value;
        return;
    }
    out << '"';
    for (const char c : *value) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool spreadsheetWouldRewrite(std::string_view value) {
    if (value.empty()) return false;
    // A formula, or what a spreadsheet reads as the start of one.
    if (std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos) return true;
    // A phone number with a leading zero: digits and the separators people write in one.
    if (value.size() > 1 && value[0] == '0' && isDigitChar(value[1]) &&
        value.find_first_not_of("0123456789 -./()") == std::string_view::npos)
        return true;
    // A number whose digits do not survive being read as one: more than 15 of them, or an
    // exponent (1e5).
    const std::size_t digits = std::count_if(value.begin(), value.end(), isDigitChar);
    if (digits > 15 && value.find_first_not_of("0123456789") == std::string_view::npos) return true;
    const std::size_t e = value.find_first_of("eE");
    if (e != std::string_view::npos && e > 0 && e + 1 < value.size()) {
        const std::string_view mantissa = value.substr(0, e);
        std::string_view exponent = value.substr(e + 1);
        if (exponent[0] == '+' || exponent[0] == '-') exponent.remove_prefix(1);
        const bool mantissaIsNumber =
            isDigitChar(mantissa[0]) &&
            mantissa.find_first_not_of("0123456789.") == std::string_view::npos &&
            std::count(mantissa.begin(), mantissa.end(), '.') <= 1;
        if (mantissaIsNumber && !exponent.empty() &&
            exponent.find_first_not_of("0123456789") == std::string_view::npos)
            return true;
    }
    return false;
}

std::optional<std::size_t> columnNamed(std::string_view name) {
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (equalsIgnoringCase(name, kColumnNames[i]) ||
            equalsIgnoringCase(name, kFieldCaptions[i]))
            return i;
    return std::nullopt;
}

std::string everyColumnName() {
    std::string names;
    for (const std::string_view name : kColumnNames) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

CsvWriter::CsvWriter(std::ostream& out, bool excel) : out_(out), excel_(excel) {
    if (excel) out_ << "\xEF\xBB\xBF";
    for (int i = 0; i < kFieldCount; ++i)
        out_ << (i ? "," : "") << kColumnNames[static_cast<std::size_t>(i)];
    out_ << "\r\n";
}

void CsvWriter::write(const ContactRow& row) {
    for (int i = 0; i < kFieldCount; ++i) {
        if (i) out_ << ',';
        const auto& value = row[static_cast<std::size_t>(i)];
        if (excel_ && value && spreadsheetWouldRewrite(*value))
            writeField(out_, "'" + *value);
        else
            writeField(out_, value);
    }
    out_ << "\r\n";
}

std::optional<std::string> notesLabelOf(std::string_view column) {
    constexpr std::string_view kNotes = "notes:";
    if (column.size() < kNotes.size() ||
        !equalsIgnoringCase(column.substr(0, kNotes.size()), kNotes))
        return std::nullopt;
    return std::string(trimmed(column.substr(kNotes.size())));
}

void readCsv(std::istream& in, const std::string& source, const CsvReadOptions& options,
             const std::function<void(const ContactRow&)>& visit, std::ostream& warnings,
             ImportCounts& counts) {
    const std::unique_ptr<Utf8Input> buffer = openUtf8Input(in, source, options.encoding);
    if (buffer->guessedWindows1252()) warnings << guessedWindows1252Warning(source);
    const bool utf8 = equalsIgnoringCase(buffer->encoding(), "UTF-8");
    const std::string advice =
        utf8 && !buffer->hadByteOrderMark()
            ? " (for a file in another encoding, name it: --encoding windows-1252)"
            : "";
    try {
        csv::RecordReader reader(*buffer, source, options.valueLimit);
        auto requireText = [&](const std::string& text, std::string_view subject) {
            if (!isValidUtf8(text))
                reader.fail(std::string(subject) + " is not valid UTF-8" + advice);
            if (hasNul(text)) reader.fail(std::string(subject) + " holds a NUL byte");
        };

        csv::HeaderMap header(options.map);
        csv::RecordReader::Record record;
        reader.next([](std::size_t) { return true; },
                    [&](std::size_t field, std::string& text, bool) {
                        requireText(text, "the header");
                        if (const auto wrong = header.add(field, text)) reader.fail(*wrong);
                    },
                    record);
        const std::size_t width = record.fields;
        header.resolve();
        header.check(source, reader.separator(), width, warnings);

        csv::RowAssembler row(header, counts, options.valueLimit);
        auto wanted = [&](std::size_t field) { return row.wants(field); };
        auto take = [&](std::size_t, std::string& text, bool quoted) {
            requireText(text, "it");
            row.take(text, quoted);
        };
        while (true) {
            row.clear();
            if (!reader.next(wanted, take, record)) break;
            if (record.blank && width > 1) continue;
            if (record.fields != width)
                reader.fail("it has " + std::to_string(record.fields) + " fields, the header " +
                            std::to_string(width));
            counts.leftOut += static_cast<long long>(record.skippedValues);
            try {
                visit(row.assemble());
            } catch (const ValueTooLong& error) {
                reader.fail(error.what());
            }
        }
    } catch (const ToolError&) {
        throw;
    } catch (const std::runtime_error& error) {
        throw ToolError(source + ": " + error.what() + ".");
    }
}

}  // namespace varnolet::tools

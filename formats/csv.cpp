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

}  // namespace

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

CsvWriter::CsvWriter(std::ostream& out, bool excel) : out_(out) {
    if (excel) out_ << "\xEF\xBB\xBF";
    for (int i = 0; i < kFieldCount; ++i)
        out_ << (i ? "," : "") << kColumnNames[static_cast<std::size_t>(i)];
    out_ << "\r\n";
}

void CsvWriter::write(const ContactRow& row) {
    for (int i = 0; i < kFieldCount; ++i) {
        if (i) out_ << ',';
        writeField(out_, row[static_cast<std::size_t>(i)]);
    }
    out_ << "\r\n";
}

void readCsv(std::istream& in, const std::string& source, const CsvReadOptions& options,
             const std::function<void(const ContactRow&)>& visit, std::ostream& warnings,
             ImportCounts& counts) {
    std::optional<Utf8Input> buffer;
    try {
        buffer.emplace(in, options.encoding);
    } catch (const std::runtime_error& error) {
        throw ToolError(source + ": " + error.what() + ".");
    }
    const bool utf8 = equalsIgnoringCase(buffer->encoding(), "UTF-8");
    const std::string advice =
        utf8 && !buffer->hadByteOrderMark()
            ? " (for a file in another encoding, name it: --encoding windows-1252)"
            : "";
    try {
        csv::RecordReader reader(*buffer, source);

        csv::HeaderMap header(options.map);
        csv::RecordReader::Record record;
        reader.next([](std::size_t) { return true; },
                    [&](std::size_t field, std::string& text, bool) {
                        if (!isValidUtf8(text))
                            reader.fail("the header is not valid UTF-8" + advice);
                        if (const auto wrong = header.add(field, text)) reader.fail(*wrong);
                    },
                    record);
        const std::size_t width = record.fields;
        header.check(source, reader.separator(), width, warnings);

        csv::RowAssembler row(header, counts);
        auto wanted = [&](std::size_t field) { return row.wants(field); };
        auto take = [&](std::size_t, std::string& text, bool quoted) {
            if (!isValidUtf8(text)) reader.fail("it is not valid UTF-8" + advice);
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
            visit(row.assemble());
        }
    } catch (const ToolError&) {
        throw;
    } catch (const std::runtime_error& error) {
        throw ToolError(source + ": " + error.what() + ".");
    }
}

}  // namespace varnolet::tools

// SPDX-License-Identifier: MIT
#include "tools/csv.h"

#include <vector>

#include "tools/text_util.h"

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

struct Field {
    std::string text;
    bool quoted = false;
};

// One record of RFC 4180 fields; false at the end of the input.
class RecordReader {
  public:
    RecordReader(std::istream& in, const std::string& source) : in_(in), source_(source) {}

    bool next(std::vector<Field>& fields) {
        fields.clear();
        if (in_.peek() == std::char_traits<char>::eof()) return false;
        ++record_;
        startLine_ = line_;
        Field field;
        bool afterQuote = false;
        while (true) {
            const int c = in_.get();
            if (c == std::char_traits<char>::eof()) {
                if (field.quoted && !afterQuote) fail("a quoted field is not closed");
                fields.push_back(std::move(field));
                return true;
            }
            if (field.quoted && !afterQuote) {
                if (c == '"') {
                    if (in_.peek() == '"') {
                        in_.get();
                        field.text += '"';
                    } else {
                        afterQuote = true;
                    }
                } else {
                    if (c == '\n') ++line_;
                    field.text += static_cast<char>(c);
                }
                continue;
            }
            if (c == ',') {
                fields.push_back(std::move(field));
                field = Field{};
                afterQuote = false;
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && in_.peek() == '\n') in_.get();
                ++line_;
                fields.push_back(std::move(field));
                return true;
            } else if (afterQuote) {
                fail("text follows a closing quote");
            } else if (c == '"' && field.text.empty() && !field.quoted) {
                field.quoted = true;
            } else if (c == '"') {
                fail("a quote stands inside an unquoted field");
            } else {
                field.text += static_cast<char>(c);
            }
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw ToolError(source_ + ", record " + std::to_string(record_) + " (line " +
                        std::to_string(startLine_) + "): " + what + ".");
    }
    [[nodiscard]] long long record() const { return record_; }

  private:
    std::istream& in_;
    const std::string& source_;
    long long record_ = 0;
    long long line_ = 1;
    long long startLine_ = 1;
};

// "Name, Address, ... and Notes", from the one list of the contact columns.
std::string everyColumnName() {
    std::string names;
    for (std::size_t i = 0; i < kColumnNames.size(); ++i)
        names += (i == 0                         ? ""
                  : i + 1 == kColumnNames.size() ? " and "
                                                 : ", ") +
                 std::string(kColumnNames[i]);
    return names;
}

}  // namespace

CsvWriter::CsvWriter(std::ostream& out) : out_(out) {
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

void readCsv(std::istream& in, const std::string& source,
             const std::function<void(const ContactRow&)>& visit, std::ostream& warnings) {
    // A byte order mark is not part of the first column's name.
    if (in.peek() == 0xEF) {
        char bom[3] = {};
        in.read(bom, 3);
        if (std::string_view(bom, 3) != "\xEF\xBB\xBF") {
            in.clear();
            in.seekg(0);
        }
    }
    RecordReader reader(in, source);
    std::vector<Field> fields;
    if (!reader.next(fields)) throw ToolError(source + " is empty; it needs a header row.");

    ColumnMap columnOf{};
    columnOf.fill(-1);
    std::string extra;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        bool known = false;
        for (int i = 0; i < kFieldCount; ++i) {
            if (equalsIgnoringCase(fields[k].text, kColumnNames[static_cast<std::size_t>(i)])) {
                if (columnOf[static_cast<std::size_t>(i)] >= 0)
                    reader.fail("the header names the column " + fields[k].text + " twice");
                columnOf[static_cast<std::size_t>(i)] = static_cast<int>(k);
                known = true;
            }
        }
        if (!known) extra += (extra.empty() ? "" : ", ") + fields[k].text;
    }
    const std::string missing = missingColumns(columnOf);
    if (!missing.empty())
        throw ToolError(source + ": the header row lacks the column(s) " + missing +
                        " (it must name " + everyColumnName() + ").");
    if (!extra.empty())
        warnings << "varnolet-db: warning: " << source << ": leaving out the column(s) " << extra
                 << ".\n";

    const std::size_t width = fields.size();
    ContactRow row;
    while (reader.next(fields)) {
        if (fields.size() != width)
            reader.fail("it has " + std::to_string(fields.size()) + " fields, the header " +
                        std::to_string(width));
        for (int i = 0; i < kFieldCount; ++i) {
            Field& field = fields[static_cast<std::size_t>(columnOf[static_cast<std::size_t>(i)])];
            if (!isValidUtf8(field.text)) reader.fail("it is not valid UTF-8");
            auto& value = row[static_cast<std::size_t>(i)];
            if (field.text.empty() && !field.quoted)
                value.reset();
            else
                value = std::move(field.text);
        }
        visit(row);
    }
}

}  // namespace varnolet::tools

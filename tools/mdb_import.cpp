// SPDX-License-Identifier: MIT
#include "tools/mdb_import.h"

// mdbtools.h includes glib.h inside extern "C", which C++ rejects unless glib came first.
#include <glib.h>
#include <mdbtools.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "store/single_quoted.h"
#include "tools/text_util.h"

namespace varnolet::tools {
namespace {

constexpr int kRowOffsetMask = 0x1fff;
constexpr int kMemoOverhead = 12;
// UCS-2 or compressed text never needs more than 3 UTF-8 bytes per byte stored.
constexpr std::size_t kUtf8PerStoredByte = 3;

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
struct GFreer {
    void operator()(char* text) const { g_free(text); }
};

std::string twoDigits(long value) {
    return std::string(1, static_cast<char>('0' + value / 10)) +
           static_cast<char>('0' + value % 10);
}

// The memo's stored length, so that libmdb's conversion buffer can hold all of it.
std::size_t memoStoredLength(const MdbHandle* mdb, int start, int size) {
    if (size < kMemoOverhead) return 0;
    const auto* page = mdb->pg_buf + start;
    const std::uint32_t header =
        static_cast<std::uint32_t>(page[0]) | (static_cast<std::uint32_t>(page[1]) << 8U) |
        (static_cast<std::uint32_t>(page[2]) << 16U) | (static_cast<std::uint32_t>(page[3]) << 24U);
    return header & 0x3fffffffU;
}

}  // namespace

std::string oleDateText(double value) {
    using namespace std::chrono;
    double whole = std::trunc(value);
    // The fraction counts forward from midnight even for days before 1899-12-30.
    auto seconds = std::lround(std::fabs(value - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += 1;
    }
    const year_month_day date{sys_days{1899y / December / 30} + days{static_cast<long>(whole)}};
    std::string text = std::to_string(static_cast<int>(date.year()));
    if (static_cast<int>(date.year()) >= 0 && text.size() < 4) text.insert(0, 4 - text.size(), '0');
    text += "-" + twoDigits(static_cast<unsigned>(date.month())) + "-" +
            twoDigits(static_cast<unsigned>(date.day()));
    if (seconds != 0)
        text += " " + twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
                twoDigits(seconds % 60);
    return text;
}

void readAccessTable1(const std::filesystem::path& file,
                      const std::function<void(const ContactRow&)>& visit, std::ostream& warnings) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        throw ToolError("The Access file " + singleQuoted(file) + " does not exist.");
    if (!looksLikeAccessFile(file))
        throw ToolError(singleQuoted(file) + " is not an Access (Jet) database.");
    const std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(file.c_str(), MDB_NOFLAGS));
    if (!mdb) throw ToolError("Cannot read the Access file " + singleQuoted(file) + ".");
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE))
        throw ToolError("Cannot read the table list of " + singleQuoted(file) + ".");

    MdbCatalogEntry* entry = nullptr;
    std::string tables;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* candidate = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (candidate->object_type != MDB_TABLE) continue;
        const std::string_view name = candidate->object_name;
        if (name.substr(0, 4) == "MSys") continue;
        if (equalsIgnoringCase(name, kRecordSource)) entry = candidate;
        tables += (tables.empty() ? "" : ", ") + std::string(name);
    }
    if (!entry)
        throw ToolError(singleQuoted(file) + " has no table Table1 (its tables: " +
                        (tables.empty() ? std::string("none") : tables) + ").");

    const std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get()))
        throw ToolError("Cannot read the table Table1 of " + singleQuoted(file) + ".");

    // columnOf[i]: the libmdb column index of contact column i.
    ColumnMap columnOf{};
    columnOf.fill(-1);
    std::string extra;
    for (unsigned c = 0; c < table->num_cols; ++c) {
        const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        bool known = false;
        for (int i = 0; i < kFieldCount; ++i) {
            if (equalsIgnoringCase(column->name, kColumnNames[static_cast<std::size_t>(i)])) {
                columnOf[static_cast<std::size_t>(i)] = static_cast<int>(c);
                known = true;
            }
        }
        if (!known) extra += (extra.empty() ? "" : ", ") + std::string(column->name);
    }
    const std::string missing = missingColumns(columnOf);
    if (!missing.empty())
        throw ToolError(singleQuoted(file) + ": Table1 lacks the contact column(s) " + missing +
                        (extra.empty() ? std::string() : " (it has: " + extra + ")") + ".");
    if (!extra.empty())
        warnings << "varnolet-db: warning: " << singleQuoted(file.string())
                 << ": leaving out the column(s) " << extra << " of Table1.\n";
    for (int i = 0; i < kFieldCount; ++i) {
        const auto* column = static_cast<MdbColumn*>(
            g_ptr_array_index(table->columns, columnOf[static_cast<std::size_t>(i)]));
        const int type = column->col_type;
        if (type == MDB_OLE || type == MDB_BINARY || type == MDB_NUMERIC || type == MDB_COMPLEX)
            warnings << "varnolet-db: warning: the column " << column->name
                     << " holds a type that has no text form here; its values become NULL.\n";
    }

    const std::size_t defaultBindSize = mdb->bind_size;
    std::vector<MdbField> fields(table->num_cols);
    // index: libmdb column -> field of the cracked row
    std::vector<int> fieldOf(table->num_cols, -1);
    ContactRow row;
    mdb_rewind_table(table.get());
    // Nothing is bound: each fetched row is cracked again below, where its null mask shows.
    while (mdb_fetch_row(table.get())) {
        int start = 0;
        std::size_t size = 0;
        if (mdb_find_row(mdb.get(), static_cast<int>(table->cur_row) - 1, &start, &size) != 0)
            throw ToolError("Cannot read a row of Table1 in " + singleQuoted(file) + ".");
        start &= kRowOffsetMask;
        const int count = mdb_crack_row(table.get(), start, size, fields.data());
        if (count < 0)
            throw ToolError("Cannot read a row of Table1 in " + singleQuoted(file) + ".");
        std::fill(fieldOf.begin(), fieldOf.end(), -1);
        for (int k = 0; k < static_cast<int>(table->num_cols); ++k)
            fieldOf[static_cast<std::size_t>(fields[static_cast<std::size_t>(k)].colnum)] = k;

        for (int i = 0; i < kFieldCount; ++i) {
            auto& value = row[static_cast<std::size_t>(i)];
            const int c = columnOf[static_cast<std::size_t>(i)];
            const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            const int k = fieldOf[static_cast<std::size_t>(c)];
            if (k < 0) {
                value.reset();
                continue;
            }
            const MdbField& field = fields[static_cast<std::size_t>(k)];
            const int type = column->col_type;
            if (type == MDB_BOOL) {
                // A yes/no column keeps its value in the null mask and is never NULL.
                value = field.is_null ? "False" : "True";
                continue;
            }
            if (field.is_null || type == MDB_OLE || type == MDB_BINARY || type == MDB_NUMERIC ||
                type == MDB_COMPLEX) {
                value.reset();
                continue;
            }
            if (type == MDB_DATETIME) {
                value = oleDateText(mdb_get_double(mdb->pg_buf, field.start));
                continue;
            }
            std::size_t bindSize = defaultBindSize;
            if (type == MDB_MEMO)
                bindSize = std::max(
                    bindSize,
                    kUtf8PerStoredByte * memoStoredLength(mdb.get(), field.start, field.siz) + 16);
            else if (type == MDB_TEXT)
                bindSize = std::max(bindSize,
                                    kUtf8PerStoredByte * static_cast<std::size_t>(field.siz) + 16);
            mdb_set_bind_size(mdb.get(), bindSize);
            const std::unique_ptr<char, GFreer> text(
                mdb_col_to_string(mdb.get(), mdb->pg_buf, field.start, type, field.siz));
            value = text ? std::string(text.get()) : std::string();
        }
        mdb_set_bind_size(mdb.get(), defaultBindSize);
        visit(row);
    }
}

}  // namespace varnolet::tools

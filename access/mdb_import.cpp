// SPDX-License-Identifier: MIT
#include "access/mdb_import.h"

// mdbtools.h includes glib.h inside extern "C", which C++ rejects unless glib came first.
#ifndef VARNOLET_WITHOUT_LIBMDB
#include <glib.h>
#include <mdbtools.h>
#endif

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

#include "access/child_process.h"
#include "contact_file/output_stream.h"
#include "formats/text_util.h"
#include "platform/files.h"
#include "platform/single_quoted.h"

namespace varnolet::tools {
namespace {

#ifndef VARNOLET_WITHOUT_LIBMDB
constexpr int kRowOffsetMask = 0x1fff;
constexpr int kMemoOverhead = 12;
// UCS-2 or compressed text never needs more than 3 UTF-8 bytes per byte stored.
constexpr std::size_t kUtf8PerStoredByte = 3;
// The sizes libmdb reads for the fixed-size types it converts.
constexpr int kMoneyBytes = 8;
constexpr int kDoubleBytes = 8;
constexpr int kGuidBytes = 16;
// The child's limits: room for libmdb's buffers and the largest memo, and many times the
// processor time reading takes (well under a second per MB, waits for the disk not counted);
// a damaged file that loops or allocates without bound meets them within seconds.
constexpr std::uint64_t kChildBaseMemory = 1024ULL << 20U;
constexpr std::uint64_t kChildMemoryPerFileByte = 16;
constexpr unsigned kChildBaseSeconds = 10;
constexpr std::uint64_t kFileBytesPerExtraSecond = 1U << 20U;
// What a value may be at most on its way back from the child; longer means a damaged child.
constexpr std::uint64_t kMostValueBytes = 1ULL << 34U;

// The messages the reading child sends, each a tag byte and its data.
constexpr char kTagRow = 'R';
constexpr char kTagWarning = 'W';
constexpr char kTagError = 'E';
constexpr char kTagDone = 'D';

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
struct GFreer {
    void operator()(char* text) const { g_free(text); }
};

// The memo's stored length, so that libmdb's conversion buffer can hold all of it.
std::size_t memoStoredLength(const MdbHandle* mdb, int start, int size) {
    if (size < kMemoOverhead) return 0;
    const auto* page = mdb->pg_buf + start;
    const std::uint32_t header =
        static_cast<std::uint32_t>(page[0]) | (static_cast<std::uint32_t>(page[1]) << 8U) |
        (static_cast<std::uint32_t>(page[2]) << 16U) | (static_cast<std::uint32_t>(page[3]) << 24U);
    return header & 0x3fffffffU;
}

// The bytes a conversion of `type` reads from the page at the field's start; -1 for a
// type that is read by its stored size.
int fixedSize(int type) {
    switch (type) {
        case MDB_BYTE:
            return 1;
        case MDB_INT:
            return 2;
        case MDB_LONGINT:
        case MDB_FLOAT:
            return 4;
        case MDB_MONEY:
            return kMoneyBytes;
        case MDB_DOUBLE:
        case MDB_DATETIME:
            return kDoubleBytes;
        case MDB_REPID:
            return kGuidBytes;
        default:
            return -1;
    }
}

// Binary and packed-decimal values, and type codes that only a damaged file holds.
bool hasNoTextForm(int type) {
    switch (type) {
        case MDB_BOOL:
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_DATETIME:
        case MDB_TEXT:
        case MDB_MEMO:
        case MDB_REPID:
            return false;
        default:
            return true;
    }
}

class Reader {
  public:
    Reader(const std::filesystem::path& file, std::ostream& warnings)
        : file_(file), warnings_(warnings) {}

    long long run(const std::function<void(const ContactRow&)>& visit);

  private:
    void open();
    void requireCatalogueMap();
    void mapColumns();
    // The value of contact column `i` from the cracked row; counts what is left out.
    void convert(int i, const MdbField& field, const MdbColumn& column, ContactRow& row);
    void warnAbout(const ContactRow& row, int i, const std::string& what);

    std::filesystem::path file_;
    std::ostream& warnings_;
    std::uintmax_t fileSize_ = 0;
    std::unique_ptr<MdbHandle, HandleCloser> mdb_;
    std::unique_ptr<MdbTableDef, TableFreer> table_;
    ColumnMap columnOf_{};           // columnOf_[i]: the libmdb column index of contact column i
    std::vector<int> otherColumns_;  // the libmdb column indexes of the columns left out
    long long contact_ = 0;
    long long leftOut_ = 0;
};

void Reader::open() {
    std::error_code error;
    fileSize_ = std::filesystem::file_size(file_, error);
    mdb_.reset(mdb_open(platform::pathToString(file_).c_str(), MDB_NOFLAGS));
    if (!mdb_) throw ToolError("Cannot read the Access file " + singleQuoted(file_) + ".");
    requireCatalogueMap();
    if (!mdb_read_catalog(mdb_.get(), MDB_TABLE))
        throw ToolError("Cannot read the table list of " + singleQuoted(file_) + ".");

    MdbCatalogEntry* entry = nullptr;
    std::string tables;
    for (unsigned i = 0; i < mdb_->num_catalog && i < mdb_->catalog->len; ++i) {
        auto* candidate = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
        if (candidate->object_type != MDB_TABLE) continue;
        const std::string_view name = candidate->object_name;
        if (name.substr(0, 4) == "MSys") continue;
        if (equalsIgnoringCase(name, kRecordSource)) entry = candidate;
        tables += (tables.empty() ? "" : ", ") + std::string(name);
    }
    if (!entry)
        throw ToolError(singleQuoted(file_) + " has no table Table1 (its tables: " +
                        (tables.empty() ? std::string("none") : tables) + ").");
    table_.reset(mdb_read_table(entry));
    if (!table_ || !mdb_read_columns(table_.get()))
        throw ToolError("Cannot read the table Table1 of " + singleQuoted(file_) + ".");
    // libmdb walks the table's pages through its usage map without checking that it has one.
    if (!table_->usage_map || table_->map_sz < 1)
        throw ToolError("Cannot read the table Table1 of " + singleQuoted(file_) +
                        ": its page map is damaged.");
}

void Reader::requireCatalogueMap() {
    // libmdb reads the table list (the table MSysObjects on page 2) through its page map
    // without checking that it has one, as it does for every table; so the check made for
    // Table1 is made for it first, on the definition libmdb would read.
    constexpr unsigned long kCataloguePage = 2;
    MdbCatalogEntry catalogue{};
    catalogue.mdb = mdb_.get();
    catalogue.object_type = MDB_TABLE;
    catalogue.table_pg = kCataloguePage;
    std::snprintf(catalogue.object_name, sizeof catalogue.object_name, "%s", "MSysObjects");
    const std::unique_ptr<MdbTableDef, TableFreer> objects(mdb_read_table(&catalogue));
    if (!objects || !objects->usage_map || objects->map_sz < 1)
        throw ToolError("Cannot read the table list of " + singleQuoted(file_) +
                        ": its page map is damaged.");
}

void Reader::mapColumns() {
    columnOf_.fill(-1);
    std::string extra;
    for (unsigned c = 0; c < table_->num_cols; ++c) {
        const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, c));
        bool known = false;
        for (int i = 0; i < kFieldCount; ++i) {
            if (equalsIgnoringCase(column->name, kColumnNames[static_cast<std::size_t>(i)])) {
                columnOf_[static_cast<std::size_t>(i)] = static_cast<int>(c);
                known = true;
            }
        }
        if (!known) {
            extra += (extra.empty() ? "" : ", ") + std::string(column->name);
            otherColumns_.push_back(static_cast<int>(c));
        }
    }
    const std::string missing = missingColumns(columnOf_);
    if (!missing.empty())
        throw ToolError(singleQuoted(file_) + ": Table1 lacks the contact column(s) " + missing +
                        (extra.empty() ? std::string() : " (it has: " + extra + ")") + ".");
    if (!extra.empty())
        warnings_ << "varnolet-db: warning: " << singleQuoted(file_)
                  << ": leaving out the column(s) " << extra << " of Table1.\n";
    for (int i = 0; i < kFieldCount; ++i) {
        const auto* column = static_cast<MdbColumn*>(
            g_ptr_array_index(table_->columns, columnOf_[static_cast<std::size_t>(i)]));
        if (hasNoTextForm(column->col_type))
            warnings_ << "varnolet-db: warning: the column " << column->name
                      << " holds a type that has no text form here; its values become NULL.\n";
    }
}

void Reader::warnAbout(const ContactRow& row, int i, const std::string& what) {
    warnings_ << "varnolet-db: warning: " << singleQuoted(file_) << ", "
              << contactLabel(contact_, row) << ": the "
              << kColumnNames[static_cast<std::size_t>(i)] << " value " << what << ".\n";
}

void Reader::convert(int i, const MdbField& field, const MdbColumn& column, ContactRow& row) {
    auto& value = row[static_cast<std::size_t>(i)];
    const int type = column.col_type;
    if (type == MDB_BOOL) {
        // A yes/no column keeps its value in the null mask and is never NULL.
        value = field.is_null ? "False" : "True";
        return;
    }
    if (field.is_null || hasNoTextForm(type)) {
        // The column was warned about once; each of its values is counted.
        if (!field.is_null) ++leftOut_;
        value.reset();
        return;
    }
    // libmdb converts from the page without looking at its end; a damaged row points past it.
    const auto pageSize = static_cast<long long>(mdb_->fmt->pg_size);
    const int fixed = fixedSize(type);
    const long long needed = fixed >= 0 ? fixed : field.siz;
    if (field.start < 0 || field.siz < 0 || (fixed >= 0 && field.siz < fixed) ||
        field.start + needed > pageSize) {
        value.reset();
        ++leftOut_;
        warnAbout(row, i, "is damaged (it lies outside its page) and is left out");
        return;
    }
    if (type == MDB_DATETIME) {
        const double days = mdb_get_double(mdb_->pg_buf, field.start);
        if (auto text = oleDateText(days)) {
            value = std::move(*text);
        } else {
            value = rawNumberText(days);
            warnAbout(row, i, "is no date of the years 100 to 9999; kept as the number " + *value);
        }
        return;
    }
    std::size_t bindSize = mdb_->bind_size;
    std::size_t stored = 0;
    if (type == MDB_MEMO) {
        stored = memoStoredLength(mdb_.get(), field.start, field.siz);
        // A memo cannot hold more than the whole file; a larger length is a damaged header,
        // which would have libmdb allocate gigabytes.
        if (stored > fileSize_) {
            value.reset();
            ++leftOut_;
            warnAbout(row, i, "is a damaged memo and is left out");
            return;
        }
        bindSize = std::max(bindSize, kUtf8PerStoredByte * stored + 16);
    } else if (type == MDB_TEXT) {
        bindSize =
            std::max(bindSize, kUtf8PerStoredByte * static_cast<std::size_t>(field.siz) + 16);
    }
    const std::size_t defaultBindSize = mdb_->bind_size;
    mdb_set_bind_size(mdb_.get(), bindSize);
    const std::unique_ptr<char, GFreer> text(
        mdb_col_to_string(mdb_.get(), mdb_->pg_buf, field.start, type, field.siz));
    mdb_set_bind_size(mdb_.get(), defaultBindSize);
    value = text ? std::string(text.get()) : std::string();
    if (!isValidUtf8(*value)) {
        // Damaged compressed text or a wrong code page; a contact holds UTF-8 text only.
        value.reset();
        ++leftOut_;
        warnAbout(row, i, "is damaged (not a text in its code page) and is left out");
        return;
    }
    if (type == MDB_MEMO && stored > 0 && value->empty()) {
        // libmdb gives "" for a memo it cannot follow, with only a note on standard error.
        value.reset();
        ++leftOut_;
        warnAbout(row, i, "is a damaged memo and is left out");
    }
}

long long Reader::run(const std::function<void(const ContactRow&)>& visit) {
    open();
    mapColumns();
    std::vector<MdbField> fields(table_->num_cols);
    // index: libmdb column -> field of the cracked row
    std::vector<int> fieldOf(table_->num_cols, -1);
    ContactRow row;
    mdb_rewind_table(table_.get());
    // Nothing is bound: each fetched row is cracked again below, where its null mask shows.
    while (mdb_fetch_row(table_.get())) {
        ++contact_;
        int start = 0;
        std::size_t size = 0;
        if (mdb_find_row(mdb_.get(), static_cast<int>(table_->cur_row) - 1, &start, &size) != 0)
            throw ToolError("Cannot read a row of Table1 in " + singleQuoted(file_) + ".");
        start &= kRowOffsetMask;
        const int count = mdb_crack_row(table_.get(), start, size, fields.data());
        if (count < 0)
            throw ToolError("Cannot read a row of Table1 in " + singleQuoted(file_) + ".");
        std::fill(fieldOf.begin(), fieldOf.end(), -1);
        for (int k = 0; k < std::min(count, static_cast<int>(table_->num_cols)); ++k) {
            const int colnum = fields[static_cast<std::size_t>(k)].colnum;
            if (colnum >= 0 && colnum < static_cast<int>(fieldOf.size()))
                fieldOf[static_cast<std::size_t>(colnum)] = k;
        }
        // A yes/no column always holds a value; others where the row has one.
        for (const int c : otherColumns_) {
            const int k = fieldOf[static_cast<std::size_t>(c)];
            const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, c));
            if (k >= 0 &&
                (column->col_type == MDB_BOOL || !fields[static_cast<std::size_t>(k)].is_null))
                ++leftOut_;
        }
        // The name first, so that messages about the other values can name the contact.
        row.fill(std::nullopt);
        for (int i = 0; i < kFieldCount; ++i) {
            const int c = columnOf_[static_cast<std::size_t>(i)];
            const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, c));
            const int k = fieldOf[static_cast<std::size_t>(c)];
            if (k >= 0) convert(i, fields[static_cast<std::size_t>(k)], *column, row);
        }
        visit(row);
    }
    return leftOut_;
}

// The child's side of the pipe: tagged messages, lengths as 8 bytes in this machine's order
// (both ends are this program).
class Channel {
  public:
    explicit Channel(int fd) : buffer_(fd), out_(&buffer_) {}
    void text(char tag, const std::string& text) {
        out_.put(tag);
        length(text.size());
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    void row(const ContactRow& row) {
        out_.put(kTagRow);
        for (const auto& value : row) {
            out_.put(value ? '\1' : '\0');
            if (!value) continue;
            length(value->size());
            out_.write(value->data(), static_cast<std::streamsize>(value->size()));
        }
    }
    void done(long long leftOut) {
        out_.put(kTagDone);
        length(static_cast<std::uint64_t>(leftOut));
        out_.flush();
    }
    // False when the parent stopped listening.
    bool flush() {
        out_.flush();
        return buffer_.error() == 0;
    }

  private:
    void length(std::uint64_t size) {
        out_.write(reinterpret_cast<const char*>(&size), sizeof size);
    }

    DescriptorBuffer buffer_;
    std::ostream out_;
};

// The parent's side: reads what Channel wrote, trusting nothing of it.
class ChannelReader {
  public:
    explicit ChannelReader(int fd) : fd_(fd) {}
    // False at the end of the pipe.
    bool bytes(void* data, std::size_t size) {
        return platform::readAll(fd_, data, size) == static_cast<long long>(size);
    }
    std::optional<std::uint64_t> length() {
        std::uint64_t size = 0;
        if (!bytes(&size, sizeof size)) return std::nullopt;
        return size;
    }
    std::optional<std::string> text() {
        const auto size = length();
        if (!size || *size > kMostValueBytes) return std::nullopt;
        std::string text(*size, '\0');
        if (!bytes(text.data(), text.size())) return std::nullopt;
        return text;
    }

  private:
    int fd_;
};

// libmdb writes a line to standard error for every odd thing it meets, millions of them for
// some damaged files, and dumps pages to standard output; the child's streams go nowhere, and
// what matters is reported by the reader's own warnings.
int readInChild(const std::string& file, int fd) {
    Channel channel(fd);
    std::ostringstream warnings;
    const auto sendWarnings = [&] {
        if (warnings.tellp() == 0) return;
        channel.text(kTagWarning, warnings.str());
        warnings.str({});
    };
    try {
        Reader reader(platform::pathFromString(file), warnings);
        const long long leftOut = reader.run([&](const ContactRow& row) {
            sendWarnings();
            channel.row(row);
        });
        sendWarnings();
        channel.done(leftOut);
        return channel.flush() ? 0 : 1;
    } catch (const ToolError& error) {
        sendWarnings();
        channel.text(kTagError, error.what());
    } catch (const std::bad_alloc&) {
        sendWarnings();
        channel.text(kTagError, "Cannot read the Access file " +
                                    singleQuoted(platform::pathFromString(file)) +
                                    ": it needs more memory than its size can explain, so "
                                    "it is damaged.");
    }
    channel.flush();
    return 1;
}

const ChildWork kReadAccessFile("read-access-file", readInChild);

// Whether the file can be opened for reading, with the system's reason if not.
std::string readError(const std::filesystem::path& file) {
    const int error = platform::readingError(file);
    return error != 0 ? std::strerror(error) : std::string();
}

#endif
}  // namespace

std::optional<std::string> oleDateText(double value) {
    using namespace std::chrono;
    constexpr double kFirstDay = -657434.0;  // 0100-01-01
    constexpr double kLastDay = 2958465.0;   // 9999-12-31
    if (!std::isfinite(value) || value <= kFirstDay - 1.0 || value >= kLastDay + 1.0)
        return std::nullopt;
    double whole = std::trunc(value);
    // The fraction counts forward from midnight even for days before 1899-12-30.
    auto seconds = std::lround(std::fabs(value - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += 1;
    }
    if (whole < kFirstDay || whole > kLastDay) return std::nullopt;
    const year_month_day date{sys_days{1899y / December / 30} + days{static_cast<long>(whole)}};
    char text[sizeof "0100-01-01 00:00:00"];
    int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    if (seconds != 0)
        length +=
            std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                          " %02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string rawNumberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

#ifndef VARNOLET_WITHOUT_LIBMDB
long long readAccessTable1InProcess(const std::filesystem::path& file,
                                    const std::function<void(const ContactRow&)>& visit,
                                    std::ostream& warnings) {
    Reader reader(file, warnings);
    return reader.run(visit);
}

long long readAccessTable1(const std::filesystem::path& file,
                           const std::function<void(const ContactRow&)>& visit,
                           std::ostream& warnings) {
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        throw ToolError("The Access file " + singleQuoted(file) + " does not exist.");
    if (!std::filesystem::is_regular_file(file, error))
        throw ToolError(singleQuoted(file) + " is not a file.");
    if (const std::string cause = readError(file); !cause.empty())
        throw ToolError("Cannot read the Access file " + singleQuoted(file) + ": " + cause + ".");
    if (!looksLikeAccessFile(file))
        throw ToolError(singleQuoted(file) + " is not an Access (Jet) database.");

    const std::uintmax_t size = std::filesystem::file_size(file, error);
    ChildLimits limits;
    limits.memoryBytes = kChildBaseMemory + kChildMemoryPerFileByte * size;
    limits.cpuSeconds = kChildBaseSeconds + static_cast<unsigned>(size / kFileBytesPerExtraSecond);

    long long leftOut = 0;
    long long contacts = 0;
    bool done = false;
    std::optional<std::string> childError;
    const auto failure =
        runInChild(limits, kReadAccessFile, platform::pathToString(file), [&](int fd) {
            ChannelReader channel(fd);
            ContactRow row;
            char tag = 0;
            while (!done && !childError && channel.bytes(&tag, 1)) {
                if (tag == kTagWarning) {
                    const auto text = channel.text();
                    if (!text) return;
                    warnings << *text;
                } else if (tag == kTagError) {
                    childError = channel.text();
                    if (!childError) return;
                } else if (tag == kTagDone) {
                    const auto count = channel.length();
                    if (!count) return;
                    leftOut = static_cast<long long>(*count);
                    done = true;
                } else if (tag == kTagRow) {
                    for (auto& value : row) {
                        char present = 0;
                        if (!channel.bytes(&present, 1)) return;
                        if (present == 0) {
                            value.reset();
                            continue;
                        }
                        value = channel.text();
                        if (!value) return;
                    }
                    ++contacts;
                    visit(row);
                } else {
                    return;
                }
            }
        });
    if (childError) throw ToolError(*childError);
    if (done) return leftOut;
    if (failure && !failure->started)
        throw ToolError("Cannot read the Access file " + singleQuoted(file) +
                        ": its reader could not be started (" + failure->cause + ").");
    const std::string cause = failure ? failure->cause : "an unexpected end";
    throw ToolError("Cannot read the Access file " + singleQuoted(file) +
                    ": it is damaged; the reader stopped with " + cause + " after " +
                    std::to_string(contacts) + " contact" + (contacts == 1 ? "" : "s") + ".");
}
#else

// A build for a system without libmdb (the Windows one) says so instead of guessing at the
// file.
namespace {
[[noreturn]] void refuse(const std::filesystem::path& file) {
    throw ToolError("Cannot read the Access file " + singleQuoted(file) +
                    ": this varnolet-db was built without libmdb, so import-mdb is not available "
                    "here. Convert the file with varnolet-db on Linux, then copy the new file.");
}
}  // namespace

long long readAccessTable1InProcess(const std::filesystem::path& file,
                                    const std::function<void(const ContactRow&)>&, std::ostream&) {
    refuse(file);
}

long long readAccessTable1(const std::filesystem::path& file,
                           const std::function<void(const ContactRow&)>&, std::ostream&) {
    refuse(file);
}

#endif

}  // namespace varnolet::tools

// SPDX-License-Identifier: MIT
#include "bench/floor.h"

#include <sqlite3.h>

#include <stdexcept>

#include "contact/contact_table.h"

namespace varnolet::bench {
namespace {

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text == nullptr
               ? std::string()
               : std::string(text,
                             static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

UpperMatcher::UpperMatcher(const QString& needle) : upper_(needle.toUpper()) {
    const QByteArray utf8 = upper_.toUtf8();
    upperIsAscii_ =
        isAscii(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (upperIsAscii_) asciiUpper_.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

bool UpperMatcher::matches(std::string_view utf8) const {
    if (isAscii(utf8)) {
        // An ASCII text upper-cases to ASCII of the same length.
        if (!upperIsAscii_ || utf8.size() != asciiUpper_.size()) return false;
        for (std::size_t i = 0; i < utf8.size(); ++i)
            if (asciiUpper(utf8[i]) != asciiUpper_[i]) return false;
        return true;
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUpper() == upper_;
}

Floor::Floor(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("floor: cannot open " + path);
    sqlite3_busy_timeout(db_, 3000);
    exec("PRAGMA synchronous = FULL");
    keys_ = prepare("SELECT rowid FROM Table1 ORDER BY rowid");
    row_ = prepare(
        "SELECT Name, Address, Birthday, Email, JoiningDate, Mobile, Phone_Number, Notes FROM "
        "Table1 WHERE rowid = ?1");
    for (std::size_t i = 0; i < scans_.size(); ++i)
        scans_[i] =
            prepare("SELECT \"" + std::string(kColumnNames[i]) + "\" FROM Table1 ORDER BY rowid");
    delete_ = prepare("DELETE FROM Table1 WHERE rowid = ?1");
    insert_ = prepare("INSERT INTO Table1 (Name) VALUES (?1)");
}

Floor::~Floor() {
    for (sqlite3_stmt* statement : {keys_, row_, delete_, insert_}) sqlite3_finalize(statement);
    for (sqlite3_stmt* statement : scans_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

std::vector<std::int64_t> Floor::loadKeys() {
    std::vector<std::int64_t> keys;
    while (sqlite3_step(keys_) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(keys_, 0));
    sqlite3_reset(keys_);
    return keys;
}

std::array<std::string, 8> Floor::fetchRow(std::int64_t key) {
    std::array<std::string, 8> row;
    sqlite3_bind_int64(row_, 1, key);
    if (sqlite3_step(row_) == SQLITE_ROW)
        for (int i = 0; i < 8; ++i) row[static_cast<std::size_t>(i)] = columnText(row_, i);
    sqlite3_reset(row_);
    return row;
}

std::int64_t Floor::scanFor(int column, const UpperMatcher& matcher) {
    sqlite3_stmt* scan = scans_[static_cast<std::size_t>(column)];
    std::int64_t ordinal = 0;
    std::int64_t found = -1;
    while (sqlite3_step(scan) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(scan, 0));
        const std::string_view value =
            text == nullptr
                ? std::string_view()
                : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(scan, 0)));
        if (matcher.matches(value)) {
            found = ordinal;
            break;
        }
        ++ordinal;
    }
    sqlite3_reset(scan);
    return found;
}

void Floor::deleteRow(std::int64_t key) {
    exec("BEGIN IMMEDIATE");
    sqlite3_bind_int64(delete_, 1, key);
    sqlite3_step(delete_);
    sqlite3_reset(delete_);
    exec("COMMIT");
}

void Floor::markLastRow(const std::string& name, const std::string& phone) {
    sqlite3_stmt* update = prepare(
        "UPDATE Table1 SET Name = ?1, Phone_Number = ?2 WHERE rowid = (SELECT max(rowid) "
        "FROM Table1)");
    sqlite3_bind_text(update, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(update, 2, phone.c_str(), static_cast<int>(phone.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(update);
    sqlite3_finalize(update);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("floor: ") + sqlite3_errmsg(db_));
}

std::int64_t Floor::insertRow(const std::string& name) {
    exec("BEGIN IMMEDIATE");
    sqlite3_bind_text(insert_, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert_);
    sqlite3_reset(insert_);
    exec("COMMIT");
    return sqlite3_last_insert_rowid(db_);
}

void Floor::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("floor: ") + sqlite3_errmsg(db_));
}

sqlite3_stmt* Floor::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(std::string("floor: ") + sqlite3_errmsg(db_));
    return statement;
}

}  // namespace varnolet::bench

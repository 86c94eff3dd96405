// SPDX-License-Identifier: MIT
#include "tests/support/temp_database.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "contact/contact_table.h"
#ifdef VARNOLET_TEST_SERVER
#include "tests/support/temp_server.h"
#else
namespace varnolet::testing {
// A build without the test server never makes one (onServer() is false there).
class TempServerList {
  public:
    [[nodiscard]] std::string uri() const { return {}; }
    void createContacts(const std::vector<ContactRow>&, const std::string&) const {}
    void exec(const std::string&) const {}
    [[nodiscard]] std::vector<ContactRow> readAll() const { return {}; }
};
}  // namespace varnolet::testing
#endif
#include "platform/files.h"

namespace varnolet::testing {
namespace {

sqlite3* openFile(const std::filesystem::path& file, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(platform::pathToString(file).c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("test database: " + message);
    }
    return db;
}

void execOn(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("test database: " + message + " in: " + sql);
    }
}

}  // namespace

bool onServer() {
#ifndef VARNOLET_TEST_SERVER
    return false;
#endif
    const char* engine = std::getenv("VARNOLET_TEST_ENGINE");
    return engine != nullptr && std::string_view(engine) == "postgresql";
}

ContactRow contactNamed(const std::string& name) {
    return {name,         name + " street", "1990-01-01",   name + "@example.org",
            "2020-02-02", "0700 " + name,   "0100 " + name, name + " notes"};
}

TempProgramDir::TempProgramDir() {
    // create_directory makes a new directory or reports that the name is taken, on every
    // system; a random name makes the second case rare.
    std::random_device random;
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            temp / ("varnolet-test-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) dir_ = candidate;
    }
    if (dir_.empty()) throw std::runtime_error("cannot make a temporary directory");
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
#ifdef VARNOLET_TEST_SERVER
    if (onServer()) server_ = std::make_unique<TempServerList>();
#endif
}

std::string TempProgramDir::listName() const {
    return server_ ? server_->uri() : platform::pathToString(database());
}

TempProgramDir::~TempProgramDir() {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

void TempProgramDir::createContacts(const std::vector<ContactRow>& rows,
                                    const std::string& schemaSql) const {
    if (server_) {
        // The same table with the key a server table needs.
        std::string serverSql = kServerContactTableSql;
        const std::string head = "CREATE TABLE Table1 (";
        if (schemaSql != kContactTableSql && schemaSql.starts_with(head))
            serverSql = head + "id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, " +
                        schemaSql.substr(head.size());
        server_->createContacts(rows, serverSql);
        return;
    }
    sqlite3* db = openFile(database(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    execOn(db, schemaSql);
    execOn(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Table1 (Name, Address, Birthday, Email, JoiningDate, Mobile, "
                       "Phone_Number, Notes) VALUES (?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    for (const ContactRow& row : rows) {
        for (int i = 0; i < kFieldCount; ++i) {
            const auto& value = row[static_cast<std::size_t>(i)];
            if (value)
                sqlite3_bind_text(insert, i + 1, value->c_str(), static_cast<int>(value->size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, i + 1);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    execOn(db, "COMMIT");
    sqlite3_close(db);
}

void TempProgramDir::exec(const std::string& sql) const {
    if (server_) return server_->exec(sql);
    sqlite3* db = openFile(database(), SQLITE_OPEN_READWRITE);
    try {
        execOn(db, sql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

std::vector<ContactRow> TempProgramDir::readAll() const {
    if (server_) return server_->readAll();
    sqlite3* db = openFile(database(), SQLITE_OPEN_READONLY);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Name, Address, Birthday, Email, JoiningDate, Mobile, Phone_Number, "
                       "Notes FROM Table1 ORDER BY rowid",
                       -1, &select, nullptr);
    std::vector<ContactRow> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        ContactRow row;
        for (int i = 0; i < kFieldCount; ++i) {
            if (sqlite3_column_type(select, i) != SQLITE_NULL)
                row[static_cast<std::size_t>(i)] =
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, i)),
                                static_cast<std::size_t>(sqlite3_column_bytes(select, i)));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

std::vector<std::string> TempProgramDir::names() const {
    std::vector<std::string> result;
    for (const ContactRow& row : readAll()) result.push_back(row[0].value_or("<null>"));
    return result;
}

std::string TempProgramDir::bytes() const {
    if (server_) {
        std::string all;
        for (const ContactRow& row : server_->readAll()) {
            for (const auto& value : row) all += value ? "'" + *value + "'," : "NULL,";
            all += "\n";
        }
        return all;
    }
    std::ifstream in(database(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace varnolet::testing

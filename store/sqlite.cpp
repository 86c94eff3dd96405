// SPDX-License-Identifier: MIT
#include "store/sqlite.h"

// The pre-update hook is declared only when the library is said to have it; the build
// checks that it does.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "store/store_error.h"

namespace varnolet::sqlite {
namespace {

using Clock = std::chrono::steady_clock;

// Virtual-machine steps between two looks at the clock: often enough to stop within a few
// milliseconds, seldom enough to cost nothing measurable.
constexpr int kStepsBetweenChecks = 1000;

std::string secondsText(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    if (count % 1000 == 0)
        return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f seconds", static_cast<double>(count) / 1000.0);
    return text;
}

}  // namespace

// The statement timeout. The clock is read first by the progress handler, not at every
// step: a scan steps once per row, and most steps end long before the handler is called.
struct Connection::Watchdog {
    std::chrono::milliseconds limit = kDefaultStatementTimeout;
    bool stepping = false;
    std::optional<Clock::time_point> deadline;
    bool expired = false;

    static int onProgress(void* self) {
        auto& dog = *static_cast<Watchdog*>(self);
        if (!dog.stepping) return 0;
        const Clock::time_point now = Clock::now();
        if (!dog.deadline) {
            dog.deadline = now + dog.limit;
            return 0;
        }
        dog.expired = now > *dog.deadline;
        return dog.expired ? 1 : 0;
    }
};

Connection::Connection() = default;

Connection::Connection(const std::string& path, bool readOnly)
    : path_(path), watchdog_(std::make_unique<Watchdog>()) {
    // Never SQLITE_OPEN_CREATE: the program must not make a database where none was.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) fail(rc, "open");
    sqlite3_progress_handler(db_, kStepsBetweenChecks, &Watchdog::onProgress, watchdog_.get());
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      watchdog_(std::move(other.watchdog_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
        watchdog_ = std::move(other.watchdog_);
    }
    return *this;
}

void Connection::exec(const char* sql, std::string_view action) const {
    startStep();
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    endStep();
    check(rc, action);
}

void Connection::setStatementTimeout(std::chrono::milliseconds limit) {
    if (watchdog_) watchdog_->limit = limit;
}

void Connection::startStep() const {
    if (!watchdog_) return;
    watchdog_->stepping = true;
    watchdog_->deadline.reset();
    watchdog_->expired = false;
}

void Connection::endStep() const {
    if (watchdog_) watchdog_->stepping = false;
}

void Connection::check(int resultCode, std::string_view action) const {
    if (resultCode != SQLITE_OK && resultCode != SQLITE_ROW && resultCode != SQLITE_DONE)
        fail(resultCode, action);
}

void Connection::fail(int resultCode, std::string_view action) const {
    const std::string file = "'" + path_ + "'";
    const std::string detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(resultCode);
    if ((resultCode & 0xFF) == SQLITE_INTERRUPT && watchdog_ && watchdog_->expired)
        throw StoreError("It took too long to " + std::string(action) + ": the database file " +
                             file + " was still at work on it after " +
                             secondsText(watchdog_->limit) +
                             " (a rule of its table, such as a trigger, may never end), so "
                             "Varnolet stopped it. Nothing was changed.",
                         StoreErrorKind::TooLong);
    switch (resultCode & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw StoreError("The database file " + file +
                                 " is busy: another program is using it. Nothing was changed; "
                                 "try again in a moment.",
                             StoreErrorKind::Busy);
        case SQLITE_READONLY:
            throw StoreError("The database file " + file +
                                 " cannot be written (it is read-only). Nothing was saved.",
                             StoreErrorKind::ReadOnly);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            throw StoreError("The database file " + file + " is damaged (" + detail + ").");
        case SQLITE_FULL:
            throw StoreError("The disk that holds " + file + " is full. Nothing was saved.");
        case SQLITE_CANTOPEN:
            throw StoreError("The database file " + file + " cannot be opened (" + detail + ").");
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_TOOBIG:
            throw StoreError("The table in " + file + " refused the contact: " + detail + ".");
        default:
            throw StoreError("The database file " + file + " could not be used (" + detail +
                             ", while trying to " + std::string(action) + ").");
    }
}

Statement::Statement(const Connection& connection, const std::string& sql)
    : connection_(&connection) {
    const int rc =
        sqlite3_prepare_v3(connection.handle(), sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) connection.fail(rc, "read the contact table");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      active_(std::exchange(other.active_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        connection_ = other.connection_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        active_ = std::exchange(other.active_, false);
    }
    return *this;
}

void Statement::bind(int index, std::int64_t value) {
    connection_->check(sqlite3_bind_int64(stmt_, index, value), "bind a value");
}

void Statement::bind(int index, const std::string& text) {
    connection_->check(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "bind a value");
}

bool Statement::step(std::string_view action) {
    connection_->startStep();
    const int rc = sqlite3_step(stmt_);
    connection_->endStep();
    if (rc == SQLITE_ROW) {
        active_ = true;
        return true;
    }
    active_ = false;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    connection_->fail(rc, action);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    active_ = false;
}

std::int64_t Statement::columnInt64(int index) const { return sqlite3_column_int64(stmt_, index); }

Value Statement::columnValue(int index) const {
    Value value;
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_NULL:
            return value;
        case SQLITE_INTEGER:
            value.type = Value::Type::Integer;
            value.integer = sqlite3_column_int64(stmt_, index);
            break;
        case SQLITE_FLOAT:
            value.type = Value::Type::Real;
            value.real = sqlite3_column_double(stmt_, index);
            break;
        case SQLITE_BLOB:
            value.type = Value::Type::Blob;
            break;
        default:
            value.type = Value::Type::Text;
            break;
    }
    // SQLite's own text form for numbers; the bytes as they are for text and blobs.
    const auto* text = value.type == Value::Type::Blob
                           ? static_cast<const char*>(sqlite3_column_blob(stmt_, index))
                           : reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    if (text != nullptr) value.text.assign(text, static_cast<std::size_t>(size));
    return value;
}

ChangeWatch::ChangeWatch(const Connection& connection, std::string_view table)
    : connection_(connection), table_(table) {
    sqlite3_preupdate_hook(connection_.handle(), &ChangeWatch::record, this);
}

ChangeWatch::~ChangeWatch() { sqlite3_preupdate_hook(connection_.handle(), nullptr, nullptr); }

void ChangeWatch::record(void* self, sqlite3* /*db*/, int operation, const char* database,
                         const char* table, long long oldRowid, long long newRowid) {
    auto& watch = *static_cast<ChangeWatch*>(self);
    if (sqlite3_stricmp(database, "main") != 0 || sqlite3_stricmp(table, watch.table_.c_str()) != 0)
        return;
    RowChange change;
    change.kind = operation == SQLITE_INSERT   ? RowChange::Kind::Insert
                  : operation == SQLITE_DELETE ? RowChange::Kind::Delete
                                               : RowChange::Kind::Update;
    change.oldRowid = oldRowid;
    change.newRowid = newRowid;
    // SQLite calls in the middle of a statement, where no exception may pass.
    try {
        watch.changes_.push_back(change);
    } catch (...) {
        watch.changes_.clear();
        watch.overflowed_ = true;
    }
}

std::string quoted(std::string_view identifier) { return "\"" + std::string(identifier) + "\""; }

}  // namespace varnolet::sqlite

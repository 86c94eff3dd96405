// SPDX-License-Identifier: MIT
#include "store/sqlite/sqlite.h"

// The pre-update hook is declared only when the library is said to have it; the build
// checks that it does.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <utility>

namespace varnolet::sqlite {
namespace {

// Virtual-machine steps between two looks at the clock: often enough to stop within a few
// milliseconds, seldom enough to cost nothing measurable.
constexpr int kStepsBetweenChecks = 1000;

// SQLite (built with URI names on, as Debian's is) reads a name that begins with "file:" as
// a URI, which may name another file or set options: a path is always a file's name.
std::string fileName(const std::string& path) {
    return path.starts_with("file:") ? "./" + path : path;
}

}  // namespace

Error::Error(int code, const std::string& message, std::string_view action, bool timedOut)
    : std::runtime_error(message),
      code_(code),
      message_(message),
      action_(action),
      timedOut_(timedOut) {}

ErrorKind Error::kind() const {
    if (timedOut_) return ErrorKind::TimedOut;
    switch (code_ & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ErrorKind::Busy;
        case SQLITE_READONLY:
            return ErrorKind::ReadOnly;
        case SQLITE_CORRUPT:
            return ErrorKind::Damaged;
        case SQLITE_NOTADB:
            return ErrorKind::NotADatabase;
        case SQLITE_FULL:
            return ErrorKind::Full;
        case SQLITE_CANTOPEN:
            return ErrorKind::CannotOpen;
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_TOOBIG:
            return ErrorKind::Refused;
        default:
            return ErrorKind::Other;
    }
}

bool Error::isRollbackNeeded() const { return code_ == SQLITE_READONLY_ROLLBACK; }

Connection::Connection(const std::string& path, OpenMode mode) : path_(path) {
    // Never SQLITE_OPEN_CREATE: no database is made where none was.
    const int flags = (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(fileName(path).c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(rc, message, "open");
    }
    sqlite3_progress_handler(db_, kStepsBetweenChecks, &Watchdog::onProgress, &watchdog_);
}

int Connection::Watchdog::onProgress(void* self) {
    auto& dog = *static_cast<Watchdog*>(self);
    if (!dog.stepping || dog.limit.count() <= 0) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (!dog.deadline) {
        dog.deadline = now + dog.limit;
        return 0;
    }
    dog.expired = now > *dog.deadline;
    return dog.expired ? 1 : 0;
}

void Connection::setStatementTimeout(std::chrono::milliseconds limit) { watchdog_.limit = limit; }

void Connection::startStep() const {
    watchdog_.stepping = true;
    watchdog_.deadline.reset();
    watchdog_.expired = false;
}

void Connection::endStep() const { watchdog_.stepping = false; }

Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::setBusyTimeout(std::chrono::milliseconds timeout) const {
    sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

void Connection::refuseDoubleQuotedStrings() const {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

void Connection::exec(const char* sql, std::string_view action) const {
    startStep();
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    endStep();
    check(rc, action);
}

std::int64_t Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::lengthLimit() const { return sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1); }

void Connection::close(std::string_view action) {
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) fail(rc, action);
    db_ = nullptr;
}

void Connection::check(int resultCode, std::string_view action) const {
    if (resultCode != SQLITE_OK && resultCode != SQLITE_ROW && resultCode != SQLITE_DONE)
        fail(resultCode, action);
}

void Connection::fail(int resultCode, std::string_view action) const {
    const bool timedOut = (resultCode & 0xFF) == SQLITE_INTERRUPT && watchdog_.expired;
    throw Error(resultCode, db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(resultCode),
                action, timedOut);
}

Statement::Statement(const Connection& connection, const std::string& sql, std::string_view action)
    : connection_(&connection) {
    const int rc = sqlite3_prepare_v3(connection.db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) connection.fail(rc, action);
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

void Statement::bindNull(int index) {
    connection_->check(sqlite3_bind_null(stmt_, index), "bind a value");
}

void Statement::bindOptional(int index, const std::optional<std::string>& text) {
    if (text)
        bind(index, *text);
    else
        bindNull(index);
}

void Statement::bindRow(int first, const tools::ContactRow& row) {
    for (int i = 0; i < kFieldCount; ++i) bindOptional(first + i, row[static_cast<std::size_t>(i)]);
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
    sqlite3_preupdate_hook(connection_.db_, &ChangeWatch::record, this);
}

ChangeWatch::~ChangeWatch() { sqlite3_preupdate_hook(connection_.db_, nullptr, nullptr); }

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

Transaction::Transaction(const Connection& connection, Kind kind, std::string_view action)
    : connection_(connection) {
    connection.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED", action);
}

Transaction::~Transaction() {
    // SQLite ends a transaction itself after some failures; then there is nothing to undo.
    if (open_ && connection_.inTransaction())
        sqlite3_exec(connection_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit(std::string_view action) {
    connection_.exec("COMMIT", action);
    open_ = false;
}

std::string quoted(std::string_view identifier) {
    // Appended, not joined with +: GCC 12 misreads "\"" + std::string&& (-Wrestrict).
    std::string text(1, '"');
    text += identifier;
    text += '"';
    return text;
}

}  // namespace varnolet::sqlite

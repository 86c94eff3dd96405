// SPDX-License-Identifier: MIT
#include "store/postgresql/libpq.h"

#include <libpq-fe.h>

#include <memory>

namespace varnolet::pg {
namespace {

// libpq's messages end in a line break, and a connection failure may name several tries
// on as many lines: the first line is the one to show.
std::string firstLine(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string_view field(const PGresult* result, int code) {
    const char* value = PQresultErrorField(result, code);
    return value != nullptr ? value : "";
}

struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

std::string optionValue(const PQconninfoOption* options, std::string_view keyword) {
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option)
        if (keyword == option->keyword && option->val != nullptr) return option->val;
    return {};
}

}  // namespace

Error::Error(std::string sqlstate, std::string message, std::string_view action, bool lost)
    : std::runtime_error(message),
      sqlstate_(std::move(sqlstate)),
      message_(std::move(message)),
      action_(action),
      lost_(lost) {}

ErrorKind Error::kind() const {
    const std::string_view state = sqlstate_;
    const std::string_view type = state.substr(0, std::min<std::size_t>(2, state.size()));
    if (lost_ || type == "08" || state == "57P01" || state == "57P02" || state == "57P03")
        return ErrorKind::Lost;
    if (type == "28" || state == "3D000") return ErrorKind::Login;
    if (state == "55P03" || state == "40P01" || state == "40001") return ErrorKind::Busy;
    if (state == "42501" || state == "25006") return ErrorKind::ReadOnly;
    if (state == "57014") return ErrorKind::TimedOut;
    if (type == "53") return ErrorKind::Full;
    if (type == "22" || type == "23" || type == "P0" || type == "27" || type == "09")
        return ErrorKind::Refused;
    return ErrorKind::Other;
}

Result::~Result() { PQclear(result_); }

Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

int Result::rows() const { return PQntuples(result_); }

bool Result::isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

std::string_view Result::text(int row, int column) const {
    return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

std::int64_t Result::integer(int row, int column) const {
    const std::string_view bytes = text(row, column);
    if (PQfformat(result_, column) == 1) {
        // Network order, of the column's own width.
        std::uint64_t value = 0;
        for (const char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
        const unsigned bits = static_cast<unsigned>(bytes.size()) * 8;
        if (bits > 0 && bits < 64 && (value >> (bits - 1)) != 0) value |= ~0ULL << bits;
        return static_cast<std::int64_t>(value);
    }
    std::int64_t value = 0;
    bool negative = false;
    for (const char c : bytes) {
        if (c == '-') {
            negative = true;
            continue;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::int64_t Result::affected() const {
    const char* count = PQcmdTuples(result_);
    return count != nullptr && *count != '\0' ? std::stoll(count) : 0;
}

Connection::Connection(const std::vector<std::pair<std::string, std::string>>& parameters) {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : parameters) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (conn_ == nullptr) throw Error({}, "out of memory", "connect", true);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = firstLine(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        // libpq reports a refused login in its message only.
        const bool login = message.find("authentication failed") != std::string::npos ||
                           message.find("does not exist") != std::string::npos ||
                           message.find("no password supplied") != std::string::npos ||
                           message.find("no pg_hba.conf entry") != std::string::npos;
        throw Error(login ? "28000" : "08001", message, "connect", !login);
    }
}

Connection::~Connection() { PQfinish(conn_); }

bool Connection::ok() const { return PQstatus(conn_) == CONNECTION_OK; }

void Connection::reset() {
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw Error("08001", firstLine(PQerrorMessage(conn_)), "connect again", true);
}

Where Connection::where() const {
    Where where;
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    where.user = text(PQuser(conn_));
    where.host = text(PQhost(conn_));
    where.port = text(PQport(conn_));
    where.database = text(PQdb(conn_));
    return where;
}

Result Connection::exec(const std::string& sql, const Parameters& parameters,
                        std::string_view action, bool binaryResults) const {
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const auto& value : parameters) values.push_back(value ? value->c_str() : nullptr);
    return checked(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, binaryResults ? 1 : 0),
                   action);
}

void Connection::command(const char* sql, std::string_view action) const {
    (void)checked(PQexec(conn_, sql), action);
}

bool Connection::inTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

std::string Connection::quoted(std::string_view name) const {
    char* escaped = PQescapeIdentifier(conn_, name.data(), name.size());
    if (escaped == nullptr) fail("quote a name");
    std::string text(escaped);
    PQfreemem(escaped);
    return text;
}

Result Connection::checked(PGresult* raw, std::string_view action) const {
    Result result(raw);
    const ExecStatusType status = PQresultStatus(raw);
    if (raw != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) return result;
    if (raw == nullptr) fail(action);
    const bool lost = PQstatus(conn_) != CONNECTION_OK;
    std::string message(field(raw, PG_DIAG_MESSAGE_PRIMARY));
    if (message.empty()) message = firstLine(PQresultErrorMessage(raw));
    throw Error(std::string(field(raw, PG_DIAG_SQLSTATE)), message, action, lost);
}

void Connection::fail(std::string_view action) const {
    throw Error({}, firstLine(PQerrorMessage(conn_)), action, PQstatus(conn_) != CONNECTION_OK);
}

std::optional<Where> parseWhere(const std::string& name, std::string& error) {
    char* message = nullptr;
    const Options options(PQconninfoParse(name.c_str(), &message));
    if (!options) {
        // libpq quotes the part it could not read, which may be the password: say what is
        // wrong without it.
        error = firstLine(message);
        PQfreemem(message);
        const std::size_t quote = error.find(": \"");
        if (quote != std::string::npos) error.erase(quote);
        return std::nullopt;
    }
    const Options defaults(PQconndefaults());
    const auto value = [&](std::string_view keyword) {
        std::string given = optionValue(options.get(), keyword);
        if (given.empty() && defaults) given = optionValue(defaults.get(), keyword);
        return given;
    };
    Where where;
    where.user = value("user");
    where.host = value("host");
    if (where.host.empty()) where.host = value("hostaddr");
    where.port = value("port");
    where.database = value("dbname");
    where.service = value("service");
    return where;
}

bool givesKeyword(const std::string& name, std::string_view keyword) {
    char* message = nullptr;
    const Options options(PQconninfoParse(name.c_str(), &message));
    PQfreemem(message);
    return options && !optionValue(options.get(), keyword).empty();
}

}  // namespace varnolet::pg

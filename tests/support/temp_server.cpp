// SPDX-License-Identifier: MIT
#include "tests/support/temp_server.h"

#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "contact/contact_table.h"

namespace varnolet::testing {
namespace {

std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string state() {
    // CTest's server unless the environment names another.
    const char* folder = std::getenv("VARNOLET_TEST_POSTGRESQL");
    return folder != nullptr ? folder : VARNOLET_TEST_POSTGRESQL_STATE;
}

// A URI's parameter value: the few characters a folder name or option may hold that a URI
// would misread.
std::string encoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '/' || c == '=' || c == '&' || c == '%' || c == ' ' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool haveTestServer() { return !state().empty() && !firstLine(state() + "/socket").empty(); }

TestServer testServer() {
    if (!haveTestServer())
        throw std::runtime_error(
            "no test server: run the tests through CTest, which starts one "
            "(scripts/test-postgresql.sh) and names it in VARNOLET_TEST_POSTGRESQL");
    return {firstLine(state() + "/socket"), firstLine(state() + "/port"), state() + "/ca.crt"};
}

ServerSession::ServerSession(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(conn_);
        PQfinish(conn_);
        throw std::runtime_error("test server: " + message);
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

ServerSession::~ServerSession() { PQfinish(conn_); }

void ServerSession::exec(const std::string& sql) const {
    PGresult* result = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("test server: " + message + " in: " + sql);
}

void ServerSession::insert(const ContactRow& row) const {
    std::array<const char*, kFieldCount> values{};
    for (std::size_t i = 0; i < row.size(); ++i) values[i] = row[i] ? row[i]->c_str() : nullptr;
    PGresult* result = PQexecParams(conn_,
                                    "INSERT INTO Table1 (Name, Address, Birthday, Email, "
                                    "JoiningDate, Mobile, Phone_Number, Notes) VALUES "
                                    "($1, $2, $3, $4, $5, $6, $7, $8)",
                                    kFieldCount, nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK) throw std::runtime_error("test server: " + message);
}

std::vector<std::string> ServerSession::column(const std::string& sql) const {
    PGresult* result = PQexec(conn_, sql.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error("test server: " + message + " in: " + sql);
    }
    std::vector<std::string> values;
    for (int row = 0; row < PQntuples(result); ++row)
        values.emplace_back(PQgetisnull(result, row, 0) ? "<null>" : PQgetvalue(result, row, 0));
    PQclear(result);
    return values;
}

namespace {

std::string newSchema() {
    std::random_device random;
    return "t" + std::to_string(random()) + std::to_string(random());
}

std::string socketUri(const std::string& user, const std::string& schema, const std::string& more) {
    const TestServer server = testServer();
    std::string uri = "postgresql://" + user + "@/postgres?host=" + encoded(server.socketFolder) +
                      "&port=" + server.port;
    if (!schema.empty()) uri += "&options=" + encoded("-csearch_path=" + schema);
    if (!more.empty()) uri += "&" + more;
    return uri;
}

}  // namespace

TempServerList::TempServerList() : schema_(newSchema()), session_(socketUri("varnolet", "", "")) {
    session_.exec("CREATE SCHEMA " + schema_ + "; SET search_path = " + schema_);
}

TempServerList::~TempServerList() {
    try {
        session_.exec("RESET search_path; DROP SCHEMA " + schema_ + " CASCADE");
        for (const std::string& role : roles_) session_.exec("DROP ROLE " + role);
    } catch (const std::exception&) {
    }
}

std::string TempServerList::uri(const std::string& more) const {
    return socketUri("varnolet", schema_, more);
}

std::string TempServerList::uriAs(const std::string& user, const std::string& more) const {
    return socketUri(user, schema_, more);
}

void TempServerList::createContacts(const std::vector<ContactRow>& rows,
                                    const std::string& schemaSql) const {
    session_.exec(schemaSql);
    for (const ContactRow& row : rows) session_.insert(row);
}

void TempServerList::exec(const std::string& sql) const { session_.exec(sql); }

std::vector<ContactRow> readContactRows(const ServerSession& session, const std::string& table,
                                        bool quotedNames) {
    std::vector<ContactRow> rows;
    std::array<std::vector<std::string>, kFieldCount> columns;
    // A marker no test text holds tells NULL from the text "<null>".
    for (int i = 0; i < kFieldCount; ++i) {
        const std::string name(kColumnNames[static_cast<std::size_t>(i)]);
        columns[static_cast<std::size_t>(i)] =
            session.column("SELECT coalesce(" + (quotedNames ? "\"" + name + "\"" : name) +
                           "::text, E'\\x01null') FROM " + table + " ORDER BY id");
    }
    for (std::size_t row = 0; row < columns[0].size(); ++row) {
        ContactRow contact;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i][row] != "\x01null") contact[i] = columns[i][row];
        rows.push_back(std::move(contact));
    }
    return rows;
}

std::vector<ContactRow> TempServerList::readAll() const {
    return readContactRows(session_, "Table1", false);
}

void TempServerList::makeRole(const std::string& name, bool canWrite) const {
    session_.exec("CREATE ROLE " + name + " LOGIN PASSWORD 'secret-" + name + "'");
    roles_.push_back(name);
    session_.exec("GRANT USAGE ON SCHEMA " + schema_ + " TO " + name + "; GRANT SELECT" +
                  (canWrite ? ", INSERT, UPDATE, DELETE" : "") + " ON Table1 TO " + name);
}

}  // namespace varnolet::testing

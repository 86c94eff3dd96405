// SPDX-License-Identifier: MIT
// A list on a PostgreSQL server, in the cases a file does not have: tables made by others
// (quoted or folded names, their own key), other users' locks and roles, the table's rules
// as the server applies them, a connection that goes away, and TLS.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/data_control.h"
#include "store/database.h"
#include "store/store_error.h"
#include "tests/store/fake_boxes.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temp_server.h"

namespace varnolet::testing {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The superuser's name for the socket list: varnolet@<socket folder>:<port>/postgres.
std::string shownOverTheSocket() {
    const TestServer server = testServer();
    return "varnolet@" + server.socketFolder + ":" + server.port + "/postgres";
}

class ServerTest : public ::testing::Test {
  public:
    void open(const std::string& name) {
        control.DatabaseName = name;
        control.busyTimeout = 300ms;
        control.bind(&boxes);
        control.open();
        control.present();
    }
    void openWith(const std::vector<std::string>& names) {
        std::vector<ContactRow> rows;
        for (const auto& name : names) rows.push_back(contactNamed(name));
        list.createContacts(rows);
        open(list.uri());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const ContactRow& row : list.readAll()) result.push_back(row[0].value_or("<null>"));
        return result;
    }
    RecordSet& rs() { return control.Recordset(); }
    std::string shownName() {
        control.present();
        return boxes.texts[0];
    }

    TempServerList list;
    FakeBoxes boxes;
    DataControl control;
};

TEST_F(ServerTest, AQuotedTableIsReadInTheOrderOfItsOwnIntegerKey) {
    list.exec(
        "CREATE TABLE \"Table1\" (\"Key\" integer PRIMARY KEY, \"Name\" text, \"Address\" text, "
        "\"Birthday\" text, \"Email\" text, \"JoiningDate\" text, \"Mobile\" text, "
        "\"Phone_Number\" text, \"Notes\" text, \"Extra\" text);"
        "INSERT INTO \"Table1\" (\"Key\", \"Name\", \"Extra\") VALUES (30, 'C', 'x'), "
        "(10, 'A', 'y'), (20, 'B', 'z')");
    open(list.uri());
    EXPECT_EQ(rs().RecordCount(), 3);
    EXPECT_EQ(shownName(), "A");
    rs().MoveNext();
    EXPECT_EQ(shownName(), "B");
    boxes.type(0, "Bea");
    rs().MoveNext();
    EXPECT_EQ(shownName(), "C");
    const ServerSession other(list.uri());
    EXPECT_EQ(other.column("SELECT \"Name\" || '/' || \"Extra\" FROM \"Table1\" ORDER BY \"Key\""),
              (std::vector<std::string>{"A/y", "Bea/z", "C/x"}));
}

struct RefusedTable {
    const char* what;
    const char* sql;
    const char* expected;  // part of the message
};

void PrintTo(const RefusedTable& c, std::ostream* out) { *out << c.what; }

class RefusedTableTest : public ServerTest, public ::testing::WithParamInterface<RefusedTable> {};

TEST_P(RefusedTableTest, IsRefusedByNameWithWhatIsWrong) {
    list.exec(GetParam().sql);
    control.DatabaseName = list.uri();
    const StoreError error = storeErrorOf([&] { control.open(); });
    EXPECT_EQ(error.kind(), StoreErrorKind::NotOpen);
    EXPECT_TRUE(contains(error.description(), GetParam().expected)) << error.description();
    EXPECT_TRUE(contains(error.description(), shownOverTheSocket())) << error.description();
    EXPECT_TRUE(contains(error.description(), "Click Refresh to try again."))
        << error.description();
}

const char* const kEightColumns =
    "Name text, Address text, Birthday text, Email text, JoiningDate text, Mobile text, "
    "Phone_Number text, Notes text";

INSTANTIATE_TEST_SUITE_P(
    Tables, RefusedTableTest,
    ::testing::Values(
        RefusedTable{"none", "CREATE TABLE other (id int)", "has no table \"Table1\""},
        RefusedTable{"no key",
                     "CREATE TABLE Table1 (Name text, Address text, Birthday text, Email text, "
                     "JoiningDate text, Mobile text, Phone_Number text, Notes text)",
                     "has no primary key"},
        RefusedTable{"a text key",
                     "CREATE TABLE Table1 (Name text PRIMARY KEY, Address text, Birthday text, "
                     "Email text, JoiningDate text, Mobile text, Phone_Number text, Notes text)",
                     "is \"name\" (text)"},
        RefusedTable{"a key of two columns",
                     "CREATE TABLE Table1 (a int, b int, Name text, Address text, Birthday text, "
                     "Email text, JoiningDate text, Mobile text, Phone_Number text, Notes text, "
                     "PRIMARY KEY (a, b))",
                     "is \"a\" (int4), \"b\" (int4)"},
        RefusedTable{"a missing column",
                     "CREATE TABLE Table1 (id serial PRIMARY KEY, Name text, Address text, "
                     "Birthday text, JoiningDate text, Mobile text, Phone_Number text)",
                     "has no column \"Email\", \"Notes\""},
        RefusedTable{"a view", "CREATE VIEW Table1 AS SELECT 1 AS id", "is a view"}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST_F(ServerTest, AContactLockedByAnotherUserIsBusyThenSavedOnceFree) {
    openWith({"A", "B"});
    boxes.type(0, "mine");
    ServerSession other(list.uri());
    other.exec("BEGIN; SELECT * FROM Table1 WHERE name = 'A' FOR UPDATE");
    const auto started = std::chrono::steady_clock::now();
    const StoreError error = storeErrorOf([&] { rs().Update(); });
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    EXPECT_EQ(error.kind(), StoreErrorKind::Busy);
    EXPECT_TRUE(contains(error.description(), "is busy: another user")) << error.description();
    EXPECT_EQ(boxes.texts[0], "mine");
    other.exec("ROLLBACK");
    rs().Update();
    EXPECT_EQ(names(), (std::vector<std::string>{"mine", "B"}));
}

TEST_F(ServerTest, AReadOnlyRoleSeesTheListAndMayNotChangeIt) {
    list.createContacts({contactNamed("A"), contactNamed("B")});
    list.makeRole("reader_" + list.schema(), false);
    open(list.uriAs("reader_" + list.schema()));
    EXPECT_EQ(rs().RecordCount(), 2);
    EXPECT_EQ(shownName(), "A");
    for (const auto& write : std::vector<std::function<void()>>{[&] {
                                                                    boxes.type(0, "mine");
                                                                    rs().Update();
                                                                },
                                                                [&] { rs().Delete(); },
                                                                [&] {
                                                                    rs().AddNew();
                                                                    control.present();
                                                                    boxes.type(0, "new");
                                                                    rs().Update();
                                                                }}) {
        const StoreError error = storeErrorOf(write);
        EXPECT_EQ(error.kind(), StoreErrorKind::ReadOnly) << error.description();
        EXPECT_TRUE(contains(error.description(), "may not change the list"))
            << error.description();
        control.Refresh();
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
}

struct ServerRule {
    const char* what;
    std::string rules;                      // made after the three contacts
    std::function<void(ServerTest&)> edit;  // leaves the typed text in the boxes
    bool deletes;                           // the operation is Delete, not Update
    const char* expected;                   // part of the description
};

void PrintTo(const ServerRule& c, std::ostream* out) { *out << c.what; }

class ServerRuleTest : public ServerTest, public ::testing::WithParamInterface<ServerRule> {};

std::string trigger(const char* when, const char* body) {
    return std::string("CREATE FUNCTION rule() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN ") +
           body + " END $$; CREATE TRIGGER rule " + when +
           " ON Table1 FOR EACH ROW EXECUTE FUNCTION rule();";
}

void renameFirst(ServerTest& t, const std::string& name) {
    t.control.present();
    t.boxes.type(0, name);
}

void addNamed(ServerTest& t, const std::string& name) {
    t.control.Recordset().AddNew();
    t.control.present();
    t.boxes.type(0, name);
}

TEST_P(ServerRuleTest, ChangesNothingAndSaysWhyWithTheTypedTextKept) {
    const ServerRule& c = GetParam();
    control.statementTimeout = 300ms;
    list.createContacts({contactNamed("Anna"), contactNamed("Bob"), contactNamed("Cy")});
    list.exec(c.rules);
    open(list.uri());
    c.edit(*this);
    const auto typed = boxes.texts;
    const auto before = list.readAll();
    const StoreError error = storeErrorOf([&] { c.deletes ? rs().Delete() : rs().Update(); });
    EXPECT_TRUE(contains(error.description(), c.expected)) << error.description();
    EXPECT_TRUE(contains(error.description(), "Nothing was ") ||
                contains(error.description(), "refused the contact"))
        << error.description();
    EXPECT_EQ(list.readAll(), before) << "the table changed";
    if (!c.deletes) {
        EXPECT_EQ(boxes.texts, typed);
    }
    // The list serves on: Refresh shows it as stored.
    control.Refresh();
    EXPECT_EQ(shownName(), "Anna");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ServerRuleTest,
    ::testing::Values(
        ServerRule{"check", "ALTER TABLE Table1 ADD CHECK (name <> 'bad')",
                   [](ServerTest& t) { renameFirst(t, "bad"); }, false, "violates check"},
        ServerRule{"unique on update", "ALTER TABLE Table1 ADD UNIQUE (name)",
                   [](ServerTest& t) { renameFirst(t, "Bob"); }, false, "duplicate key"},
        ServerRule{"unique on add", "ALTER TABLE Table1 ADD UNIQUE (name)",
                   [](ServerTest& t) { addNamed(t, "Cy"); }, false, "duplicate key"},
        ServerRule{"a trigger that changes the others",
                   trigger("AFTER UPDATE",
                           "IF NEW.name <> OLD.name THEN UPDATE Table1 SET notes = 'x' WHERE "
                           "id <> NEW.id; END IF; RETURN NEW;"),
                   [](ServerTest& t) { renameFirst(t, "Ann"); }, false,
                   "would also have changed 2 other contacts"},
        ServerRule{"a trigger that deletes the others",
                   trigger("AFTER UPDATE",
                           "DELETE FROM Table1 WHERE id <> NEW.id AND NEW.name <> OLD.name; "
                           "RETURN NEW;"),
                   [](ServerTest& t) { renameFirst(t, "Ann"); }, false,
                   "would also have deleted 2 other contacts"},
        ServerRule{"a trigger that adds a contact",
                   trigger("AFTER INSERT",
                           "IF NEW.name <> 'copy' THEN INSERT INTO Table1 (name) VALUES "
                           "('copy'); END IF; RETURN NEW;"),
                   [](ServerTest& t) { addNamed(t, "Dan"); }, false,
                   "would also have added 1 more contact"},
        ServerRule{"a trigger that deletes the others on Delete",
                   trigger("AFTER DELETE", "DELETE FROM Table1 WHERE id > OLD.id; RETURN OLD;"),
                   [](ServerTest& t) { t.control.present(); }, true,
                   "would also have deleted 2 other contacts"},
        ServerRule{"a trigger that rewrites the typed text",
                   trigger("BEFORE UPDATE", "NEW.name := upper(NEW.name); RETURN NEW;"),
                   [](ServerTest& t) { renameFirst(t, "Ann"); }, false,
                   "would not store Name as you typed it: \"Ann\" would be stored as \"ANN\""},
        ServerRule{"a trigger that changes an unedited column",
                   trigger("BEFORE UPDATE", "NEW.notes := 'stamped'; RETURN NEW;"),
                   [](ServerTest& t) { renameFirst(t, "Ann"); }, false,
                   "would also have changed Notes, which you did not edit"},
        ServerRule{"a trigger that sets the save aside", trigger("BEFORE UPDATE", "RETURN NULL;"),
                   [](ServerTest& t) { renameFirst(t, "Ann"); }, false,
                   "did not store your changes"},
        ServerRule{"a trigger that keeps the contact on Delete",
                   trigger("BEFORE DELETE", "RETURN NULL;"),
                   [](ServerTest& t) { t.control.present(); }, true, "kept this contact"},
        ServerRule{"a trigger that raises", trigger("BEFORE UPDATE", "RAISE 'no renaming';"),
                   [](ServerTest& t) { renameFirst(t, "Ann"); }, false, "no renaming"},
        ServerRule{"a date column", "ALTER TABLE Table1 ALTER birthday TYPE date USING NULL",
                   [](ServerTest& t) {
                       t.control.present();
                       t.boxes.type(2, "1990-1-2");
                   },
                   false, "would not store Birthday as you typed it"},
        ServerRule{"a trigger that runs too long",
                   trigger("BEFORE UPDATE", "PERFORM pg_sleep(5); RETURN NEW;"),
                   [](ServerTest& t) { renameFirst(t, "Ann"); }, false, "took too long"}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST_F(ServerTest, RulesThatTouchOnlyTheContactItselfOrOtherTablesAreKept) {
    list.createContacts({contactNamed("Anna"), contactNamed("Bob")});
    list.exec("CREATE TABLE log (what text);" +
              trigger("AFTER UPDATE",
                      "INSERT INTO log VALUES (NEW.notes); IF pg_trigger_depth() < 2 THEN "
                      "UPDATE Table1 SET notes = NEW.notes WHERE id = NEW.id; END IF; "
                      "RETURN NEW;"));
    open(list.uri());
    boxes.type(7, "new notes");
    // The trigger's own second change of the row is the table's, not another contact's, and
    // the typed column holds what was typed.
    rs().Update();
    EXPECT_EQ(list.readAll()[0][7], "new notes");
    EXPECT_EQ(list.readAll()[1], contactNamed("Bob"));
    const ServerSession other(list.uri());
    EXPECT_EQ(other.column("SELECT what FROM log"),
              (std::vector<std::string>{"new notes", "new notes"}));
}

TEST_F(ServerTest, ALostConnectionIsOneBoxNamingTheServerAndRefreshConnectsAgain) {
    list.createContacts({contactNamed("A"), contactNamed("B")});
    // A name of its own, so that only this test's session is ended.
    open(list.uri("application_name=" + list.schema()));
    const std::string server = shownOverTheSocket();
    EXPECT_EQ(control.text(0), "A");
    boxes.type(0, "mine");
    const ServerSession other(list.uri());
    // The server ends the store's session as it does when it stops.
    other.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
               list.schema() + "'");
    const StoreError error = storeErrorOf([&] { rs().MoveNext(); });
    EXPECT_EQ(error.kind(), StoreErrorKind::Unreachable) << error.description();
    EXPECT_TRUE(contains(error.description(), "The server of the contact list " + server))
        << error.description();
    EXPECT_EQ(boxes.texts[0], "mine");
    EXPECT_EQ(rs().AbsolutePosition(), 0);
    // Refresh connects again and saves the text that could not be saved.
    control.Refresh();
    EXPECT_EQ(names(), (std::vector<std::string>{"mine", "B"}));
    rs().MoveNext();
    EXPECT_EQ(shownName(), "B");
}

// A server of this test alone, which it stops and starts again.
class OwnServer {
  public:
    OwnServer() { run("start"); }
    ~OwnServer() { run("stop"); }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
    void run(const char* action) const {
        const std::string command = std::string("bash '") + VARNOLET_TEST_POSTGRESQL_SCRIPT + "' " +
                                    action + " '" + (state_.path() / "server").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    [[nodiscard]] std::string uri() const {
        const std::string state = (state_.path() / "server").string();
        std::ifstream socket(state + "/socket");
        std::ifstream port(state + "/port");
        std::string folder;
        std::string number;
        std::getline(socket, folder);
        std::getline(port, number);
        return "postgresql://varnolet@/postgres?host=" + folder + "&port=" + number;
    }

  private:
    TempProgramDir state_;
};

TEST_F(ServerTest, WhenTheServerStopsEachActionSaysSoAndRefreshConnectsOnceItIsBack) {
    const OwnServer server;
    {
        const ServerSession admin(server.uri());
        admin.exec(kServerContactTableSql);
        admin.insert(contactNamed("A"));
        admin.insert(contactNamed("B"));
    }
    open(server.uri());
    boxes.type(0, "typed while it was down");
    server.run("halt");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const StoreError error =
            storeErrorOf([&] { attempt == 0 ? rs().Update() : control.Refresh(); });
        EXPECT_EQ(error.kind(), StoreErrorKind::Unreachable) << error.description();
        EXPECT_TRUE(contains(error.description(), "cannot be reached")) << error.description();
        EXPECT_EQ(boxes.texts[0], "typed while it was down");
    }
    server.run("resume");
    control.Refresh();
    EXPECT_EQ(shownName(), "typed while it was down");
    const ServerSession admin(server.uri());
    EXPECT_EQ(admin.column("SELECT name FROM Table1 ORDER BY id"),
              (std::vector<std::string>{"typed while it was down", "B"}));
}

TEST_F(ServerTest, AServerThatCannotBeReachedIsNamedWithoutThePassword) {
    control.DatabaseName =
        "postgresql://someone:very-secret@/postgres?host=/nonexistent-folder&connect_timeout=2";
    const StoreError error = storeErrorOf([&] { control.open(); });
    EXPECT_EQ(error.kind(), StoreErrorKind::NotOpen);
    EXPECT_TRUE(contains(error.description(),
                         "could not connect to the contact list someone@/nonexistent-folder/"
                         "postgres"))
        << error.description();
    EXPECT_FALSE(contains(error.description(), "very-secret")) << error.description();
    // Each later action says the same, and points to Refresh.
    const StoreError again = storeErrorOf([&] { control.Recordset(); });
    EXPECT_TRUE(contains(again.description(), "Click Refresh")) << again.description();
    EXPECT_FALSE(contains(again.description(), "very-secret"));
}

TEST_F(ServerTest, AServerThatNeverAnswersIsGivenUpAfterTheConnectTimeout) {
    // A port that takes the connection and then says nothing, as a hung server does.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    control.DatabaseName =
        "postgresql://ada@127.0.0.1:" + port + "/office?connect_timeout=2&sslmode=disable";
    const auto started = std::chrono::steady_clock::now();
    const StoreError error = storeErrorOf([&] { control.open(); });
    const auto waited = std::chrono::steady_clock::now() - started;
    ::close(silent);
    EXPECT_GE(waited, 1500ms);
    EXPECT_LT(waited, 6s);
    EXPECT_TRUE(contains(error.description(),
                         "could not connect to the contact list ada@127.0.0.1:" + port + "/office"))
        << error.description();
}

// Sets an environment variable for the rest of the test (each test runs in a process of its
// own under CTest) and restores it.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        const char* before = std::getenv(name);
        if (before != nullptr) before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

TEST_F(ServerTest, EveryFormLibpqReadsOpensTheList) {
    list.createContacts({contactNamed("A")});
    const TestServer server = testServer();
    const TempProgramDir folder;
    const std::string serviceFile = (folder.path() / "pg_service.conf").string();
    std::ofstream(serviceFile) << "[office]\nhost=" << server.socketFolder
                               << "\nport=" << server.port
                               << "\nuser=varnolet\ndbname=postgres\noptions=-csearch_path="
                               << list.schema() << "\n";
    const ScopedVariable services("PGSERVICEFILE", serviceFile);
    // The service by name, and the PG* variables alone, under either scheme.
    for (const std::string& name : {std::string("postgresql://?service=office"),
                                    std::string("postgres://?service=office"), list.uri()}) {
        DataControl other;
        other.DatabaseName = name;
        other.open();
        EXPECT_EQ(other.text(0), "A") << name;
    }
    const ScopedVariable host("PGHOST", server.socketFolder);
    const ScopedVariable port("PGPORT", server.port);
    const ScopedVariable user("PGUSER", "varnolet");
    const ScopedVariable database("PGDATABASE", "postgres");
    const ScopedVariable options("PGOPTIONS", "-csearch_path=" + list.schema());
    for (const std::string name : {"postgresql://", "postgres://"}) {
        DataControl other;
        other.DatabaseName = name;
        other.open();
        EXPECT_EQ(other.text(0), "A") << name;
    }
    EXPECT_EQ(Database::titleName("postgresql://"), shownOverTheSocket());
}

TEST_F(ServerTest, AnAddressThatCannotBeReadIsRefusedWithoutQuotingThePassword) {
    for (const std::string name : {"postgresql://ada:pa%zzss@db.example.org/office",
                                   "postgresql://ada:pa-ss@db.example.org/office?nosuch=1",
                                   "postgresql://ada:pa-ss@[db.example.org/office"}) {
        DataControl other;
        other.DatabaseName = name;
        const StoreError error = storeErrorOf([&] { other.open(); });
        EXPECT_EQ(error.kind(), StoreErrorKind::NotOpen);
        EXPECT_TRUE(contains(error.description(), "cannot be read")) << error.description();
        EXPECT_FALSE(contains(error.description(), "pa%zzss")) << error.description();
        EXPECT_FALSE(contains(error.description(), "pa-ss")) << error.description();
    }
}

TEST_F(ServerTest, TlsConnectsWithTheRightAuthorityAndIsRefusedWithAWrongOne) {
    list.createContacts({contactNamed("A")});
    const TestServer server = testServer();
    const std::string base = "postgresql://varnolet:varnolet-test@127.0.0.1:" + server.port +
                             "/postgres?options=-csearch_path%3D" + list.schema() +
                             "&sslmode=verify-full&sslrootcert=";
    open(base + server.caFile);
    EXPECT_EQ(shownName(), "A");
    EXPECT_EQ(control.text(0), "A");

    DataControl wrong;
    wrong.DatabaseName = base + "/etc/ssl/certs/ca-certificates.crt";
    const StoreError error = storeErrorOf([&] { wrong.open(); });
    EXPECT_TRUE(contains(error.description(),
                         "could not connect to the contact list "
                         "varnolet@127.0.0.1:" +
                             server.port + "/postgres"))
        << error.description();
    EXPECT_TRUE(contains(error.description(), "certificate")) << error.description();
    EXPECT_FALSE(contains(error.description(), "varnolet-test")) << error.description();
}

TEST_F(ServerTest, AWalkOverManyPagesReadsEveryRowInOrderAsTheEventBeganWithIt) {
    std::vector<std::string> names;
    for (int i = 0; i < 700; ++i) names.push_back("n" + std::to_string(i));
    openWith(names);
    const ServerSession other(list.uri());
    std::size_t seen = 0;
    // One event, as a Search is: what others do meanwhile shows on the next one.
    while (!rs().Eof()) {
        ASSERT_EQ(control.text(0), names[seen]);
        if (seen == 100) other.exec("DELETE FROM Table1 WHERE name = 'n600'");
        ++seen;
        rs().MoveNext();
    }
    EXPECT_EQ(seen, names.size());
    control.present();
    control.Refresh();
    EXPECT_EQ(rs().RecordCount(), 699);
}

}  // namespace
}  // namespace varnolet::testing

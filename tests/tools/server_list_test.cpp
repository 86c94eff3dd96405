// SPDX-License-Identifier: MIT
// varnolet-db on lists on the test server: create, demo, the imports and exports, and copy
// between files and servers, checked with bare libpq and against the same commands on
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "contact/contact_table.h"
#include "tests/support/temp_server.h"
#include "tests/tools/run_tool.h"
#include "tests/tools/tricky_rows.h"

namespace varnolet::testing {
namespace {

// A URI's parameter value, for the schema of a list.
std::string searchPathOption(const std::string& schema) {
    return "options=-csearch_path%3D" + schema;
}

// Every row of the table as `create` makes it ("Table1", quoted names) in key order.
std::vector<ContactRow> readMadeTable(const std::string& uri) {
    return readContactRows(ServerSession(uri), "\"Table1\"", true);
}

class ServerListTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    TempServerList list;

    [[nodiscard]] std::string uri() const { return list.uri(); }
    [[nodiscard]] std::filesystem::path file(const std::string& name) const {
        return dir.path() / name;
    }
    // The list's name on 127.0.0.1 with the superuser's password in it.
    [[nodiscard]] std::string passwordUri() const {
        return "postgresql://varnolet:varnolet-test@127.0.0.1:" + testServer().port +
               "/postgres?sslmode=disable&" + searchPathOption(list.schema());
    }
    [[nodiscard]] ToolRun run(const std::vector<std::string>& arguments) const {
        return runTool(arguments, dir.path());
    }
    // The output of an export command of the file or list `name`.
    [[nodiscard]] std::string exported(const std::vector<std::string>& command,
                                       const std::string& name) const {
        std::vector<std::string> arguments = command;
        arguments.push_back(name);
        const ToolRun done = run(arguments);
        EXPECT_EQ(done.status, 0) << done.err;
        return done.out;
    }
};

TEST_F(ServerListTest, CreateMakesTable1WithAnIdentityKeyAndRefusesAListThatHasOne) {
    const ToolRun made = run({"create", uri()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("varnolet@"), std::string::npos) << made.out;
    const ServerSession session(uri());
    EXPECT_EQ(
        session.column("SELECT attname || ' ' || format_type(atttypid, atttypmod) || "
                       "' ' || attidentity::text FROM pg_attribute WHERE attrelid = '\"Table1\"'"
                       "::regclass AND attnum > 0 ORDER BY attnum"),
        (std::vector<std::string>{"id bigint a", "Name text ", "Address text ", "Birthday text ",
                                  "Email text ", "JoiningDate text ", "Mobile text ",
                                  "Phone_Number text ", "Notes text "}));
    EXPECT_EQ(session.column("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON "
                             "a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) WHERE "
                             "i.indrelid = '\"Table1\"'::regclass AND i.indisprimary"),
              std::vector<std::string>{"id"});
    EXPECT_TRUE(readMadeTable(uri()).empty());

    // Made again, or over the table that unquoted SQL makes: refused, nothing changed.
    ASSERT_EQ(run({"demo", uri(), "3"}).status, 1);
    const ToolRun again = run({"create", uri()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already has a table Table1"), std::string::npos) << again.err;
    TempServerList other;
    other.createContacts({contactNamed("Kept")});
    const ToolRun overLower = run({"create", other.uri()});
    EXPECT_EQ(overLower.status, 1);
    EXPECT_NE(overLower.err.find("table1"), std::string::npos) << overLower.err;
    EXPECT_EQ(other.readAll(), (std::vector<ContactRow>{contactNamed("Kept")}));
}

TEST_F(ServerListTest, DemoAndEveryImportFillTheListAsTheyFillAFile) {
    ASSERT_EQ(run({"demo", "demo.mdb", "40"}).status, 0);
    const ToolRun demo = run({"demo", uri(), "40"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("with 40 demo contacts"), std::string::npos) << demo.out;
    EXPECT_EQ(readMadeTable(uri()), readContactFile(file("demo.mdb")));

    // Each import makes the list as it makes a file, and adds to it with --append, skipping
    // the contacts that are there already.
    makeContactFile(file("tricky.mdb"), trickyRows());
    ASSERT_EQ(run({"export-csv", "tricky.mdb", "tricky.csv"}).status, 0);
    ASSERT_EQ(run({"export-vcard", "tricky.mdb", "tricky.vcf"}).status, 0);
    struct Import {
        const char* command;
        const char* source;
    };
    for (const Import& import :
         {Import{"import-csv", "tricky.csv"}, Import{"import-vcard", "tricky.vcf"}}) {
        SCOPED_TRACE(import.command);
        TempServerList target;
        const std::string asFile = std::string(import.command) + ".mdb";
        ASSERT_EQ(run({import.command, import.source, asFile}).status, 0);
        const ToolRun made = run({import.command, import.source, target.uri()});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(readMadeTable(target.uri()), readContactFile(file(asFile)));
        EXPECT_EQ(run({import.command, import.source, target.uri()}).status, 1);

        const std::string more = std::string(import.command) + "-more.mdb";
        makeContactFile(file(more), {contactNamed("One more")});
        ASSERT_EQ(run({"export-csv", more, more + ".csv"}).status, 0);
        const ToolRun appended = run({"import-csv", "--append", more + ".csv", target.uri()});
        ASSERT_EQ(appended.status, 0) << appended.err;
        const ToolRun twice = run({import.command, "--append", import.source, target.uri()});
        ASSERT_EQ(twice.status, 0) << twice.err;
        EXPECT_NE(twice.out.find("Copied 0 contacts"), std::string::npos) << twice.out;
        std::vector<ContactRow> expected = readContactFile(file(asFile));
        expected.push_back(contactNamed("One more"));
        EXPECT_EQ(readMadeTable(target.uri()), expected);
    }
#ifndef VARNOLET_WITHOUT_LIBMDB
    TempServerList fromAccess;
    const std::string access = std::string(JET_FIXTURES) + "/varnolet-table1-text5.mdb";
    {
        ASSERT_EQ(run({"import-mdb", access, "access.mdb"}).status, 0);
        const ToolRun made = run({"import-mdb", access, fromAccess.uri()});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(readMadeTable(fromAccess.uri()), readContactFile(file("access.mdb")));
    }
#endif
}

TEST_F(ServerListTest, ExportsOfAListAreByteForByteThoseOfAFileWithTheSameContacts) {
    makeContactFile(file("tricky.mdb"), trickyRows());
    list.createContacts(trickyRows());
    for (const std::vector<std::string>& command : {std::vector<std::string>{"export-csv"},
                                                    {"export-csv", "--excel"},
                                                    {"export-vcard"},
                                                    {"export-vcard", "--vcard-version", "3.0"}}) {
        SCOPED_TRACE(command.back());
        EXPECT_EQ(exported(command, uri()), exported(command, "tricky.mdb"));
    }
    // To a file as well, which is made only when complete.
    ASSERT_EQ(run({"export-csv", uri(), "out.csv"}).status, 0);
    EXPECT_EQ(readFile(file("out.csv")), exported({"export-csv"}, "tricky.mdb"));
}

TEST_F(ServerListTest, AFileCopiedToAServerAndBackExportsTheSameBytes) {
    makeContactFile(file("original.mdb"), trickyRows());
    const ToolRun there = run({"copy", "original.mdb", uri()});
    ASSERT_EQ(there.status, 0) << there.err;
    EXPECT_NE(there.out.find("Copied 7 contacts"), std::string::npos) << there.out;
    // NULL and the empty text stay apart on the server, CRLF inside values stays.
    EXPECT_EQ(readMadeTable(uri()), trickyRows());

    // On to a second server list and back to a new file.
    TempServerList second;
    ASSERT_EQ(run({"copy", uri(), second.uri()}).status, 0);
    const ToolRun back = run({"copy", second.uri(), "back.mdb"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(exported({"export-csv"}, "back.mdb"), exported({"export-csv"}, "original.mdb"));
    EXPECT_EQ(readContactFile(file("back.mdb")), trickyRows());

    // File to file, and into an existing list that holds no contacts.
    ASSERT_EQ(run({"copy", "original.mdb", "copy.mdb"}).status, 0);
    EXPECT_EQ(readContactFile(file("copy.mdb")), trickyRows());
    makeContactFile(file("empty.mdb"), {});
    ASSERT_EQ(run({"copy", "back.mdb", "empty.mdb"}).status, 0);
    EXPECT_EQ(readContactFile(file("empty.mdb")), trickyRows());
}

TEST_F(ServerListTest, ACopyIntoAListWithContactsNeedsAppendAndSkipsWhatIsThere) {
    const std::vector<ContactRow> before = {contactNamed("Already"), contactNamed("There")};
    list.createContacts(before);
    makeContactFile(file("held.mdb"), before);
    makeContactFile(file("new.mdb"), {contactNamed("There"), contactNamed("New")});

    for (const std::string& target : {uri(), std::string("held.mdb")}) {
        SCOPED_TRACE(target);
        const ToolRun refused = run({"copy", "new.mdb", target});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("already holds 2 contacts"), std::string::npos) << refused.err;
        const ToolRun appended = run({"copy", "--append", "new.mdb", target});
        ASSERT_EQ(appended.status, 0) << appended.err;
        EXPECT_NE(appended.out.find("Copied 1 contact from"), std::string::npos) << appended.out;
        EXPECT_NE(appended.out.find("1 skipped as a duplicate"), std::string::npos) << appended.out;
    }
    const std::vector<ContactRow> after = {contactNamed("Already"), contactNamed("There"),
                                           contactNamed("New")};
    EXPECT_EQ(list.readAll(), after);
    EXPECT_EQ(readContactFile(file("held.mdb")), after);

    // --append needs a list that exists; a file is never copied onto itself.
    EXPECT_EQ(run({"copy", "--append", "new.mdb", "missing.mdb"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(file("missing.mdb")));
    const ToolRun self = run({"copy", "--append", "held.mdb", "held.mdb"});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.err.find("the same file"), std::string::npos) << self.err;
}

TEST_F(ServerListTest, ACopyOrImportThatTheTableRefusesLeavesTheListAsItWas) {
    std::vector<ContactRow> many;
    for (int i = 0; i < 1200; ++i) many.push_back(contactNamed("Contact " + std::to_string(i)));
    many[1100][3] = "not an address";
    makeContactFile(file("many.mdb"), many);

    // A rule that refuses one contact of the third batch: none of them stay.
    const std::vector<ContactRow> before = {contactNamed("Kept")};
    struct Rule {
        const char* name;
        const char* sql;
        const char* said;
    };
    const Rule rules[] = {
        {"a CHECK constraint", "ALTER TABLE table1 ADD CHECK (email IS NULL OR email LIKE '%@%')",
         "refused a contact"},
        {"a trigger that rewrites a value",
         "CREATE FUNCTION shout() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "NEW.name := upper(NEW.name); RETURN NEW; END $$; CREATE TRIGGER shout BEFORE INSERT "
         "ON table1 FOR EACH ROW EXECUTE FUNCTION shout()",
         "would be stored as \"CONTACT 0\""},
        {"a trigger that deletes another contact",
         "CREATE FUNCTION prune() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "DELETE FROM table1 WHERE name = 'Kept'; RETURN NEW; END $$; CREATE TRIGGER prune "
         "AFTER INSERT ON table1 FOR EACH ROW EXECUTE FUNCTION prune()",
         "deleted 1 other contact"},
        {"a trigger that sets contacts aside",
         "CREATE FUNCTION drop_some() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "IF NEW.name = 'Contact 7' THEN RETURN NULL; END IF; RETURN NEW; END $$; "
         "CREATE TRIGGER drop_some BEFORE INSERT ON table1 FOR EACH ROW EXECUTE FUNCTION "
         "drop_some()",
         "did not store 1 of the contacts"},
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.name);
        TempServerList target;
        target.createContacts(before);
        target.exec(rule.sql);
        const ToolRun refused = run({"copy", "--append", "many.mdb", target.uri()});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(rule.said), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("othing was "), std::string::npos) << refused.err;
        EXPECT_EQ(target.readAll(), before);
    }

    // A new table made for the copy goes with it.
    TempServerList fresh;
    many[1100][3] = std::string("a\0b", 3);
    makeContactFile(file("zero.mdb"), many);
    const ToolRun nul = run({"copy", "zero.mdb", fresh.uri()});
    EXPECT_EQ(nul.status, 1);
    EXPECT_NE(nul.err.find("contact 1101 (Contact 1100)"), std::string::npos) << nul.err;
    const ServerSession session(fresh.uri());
    EXPECT_EQ(session.column("SELECT count(*) FROM pg_class WHERE relname IN ('Table1', "
                             "'table1') AND relnamespace = '" +
                             fresh.schema() + "'::regnamespace"),
              std::vector<std::string>{"0"});
}

TEST_F(ServerListTest, ARoleThatMayOnlyReadExportsAndIsToldItMayNotChangeTheList) {
    list.createContacts({contactNamed("Shared")});
    list.makeRole("reader_" + list.schema(), false);
    const std::string reader = list.uriAs("reader_" + list.schema());
    EXPECT_EQ(exported({"export-csv"}, reader), exported({"export-csv"}, uri()));
    makeContactFile(file("new.mdb"), {contactNamed("New")});
    const ToolRun refused = run({"copy", "--append", "new.mdb", reader});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("You may not change the list"), std::string::npos) << refused.err;
    EXPECT_EQ(list.readAll(), (std::vector<ContactRow>{contactNamed("Shared")}));
}

TEST_F(ServerListTest, AnAppendWaitsTheBusyTimeoutForAnotherUsersChangeThenGivesUp) {
    list.createContacts({contactNamed("Edited")});
    makeContactFile(file("new.mdb"), {contactNamed("New")});
    const ServerSession other(uri());
    other.exec("BEGIN; UPDATE table1 SET notes = 'typing' WHERE name = 'Edited'");
    const auto start = std::chrono::steady_clock::now();
    const ToolRun busy = run({"copy", "--append", "new.mdb", uri()});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("is being changed by another user"), std::string::npos) << busy.err;
    EXPECT_GE(waited, std::chrono::seconds(2));
    // Reading goes on meanwhile.
    EXPECT_EQ(run({"export-csv", uri()}).status, 0);
    other.exec("ROLLBACK");
    ASSERT_EQ(run({"copy", "--append", "new.mdb", uri()}).status, 0);
    EXPECT_EQ(list.readAll(),
              (std::vector<ContactRow>{contactNamed("Edited"), contactNamed("New")}));
}

TEST_F(ServerListTest, NoOutputEverShowsThePassword) {
    makeContactFile(file("some.mdb"), {contactNamed("Secretive")});
    const std::string secret = "varnolet-test";
    const std::string withPassword = passwordUri();
    std::vector<ToolRun> runs = {
        run({"create", withPassword}),
        run({"create", withPassword}),
        run({"copy", "--append", "some.mdb", withPassword}),
        run({"copy", "some.mdb", withPassword}),
        run({"export-csv", withPassword}),
        run({"demo", withPassword, "2"}),
        run({"copy", withPassword, "out.mdb"}),
        // Wrong, unreadable and unreachable names.
        run({"export-csv", "postgresql://varnolet:wrong-" + secret +
                               "@127.0.0.1:" + testServer().port + "/postgres?sslmode=disable"}),
        run({"export-csv", "postgresql://varnolet:" + secret + "%zz@127.0.0.1/postgres"}),
        run({"export-csv", "postgresql://127.0.0.1:" + testServer().port +
                               "/postgres?password=" + secret + "&sslmode=bogus"}),
        run({"export-csv", "postgresql://varnolet:" + secret + "@127.0.0.1:1/postgres"}),
    };
    EXPECT_EQ(runs[0].status, 0) << runs[0].err;
    EXPECT_EQ(runs[1].status, 1);
    EXPECT_EQ(runs[2].status, 0) << runs[2].err;
    EXPECT_EQ(runs[3].status, 1);
    EXPECT_EQ(runs[4].status, 0) << runs[4].err;
    EXPECT_NE(runs[0].out.find("varnolet@127.0.0.1:" + testServer().port + "/postgres"),
              std::string::npos)
        << runs[0].out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].out.find(secret), std::string::npos) << runs[i].out;
        EXPECT_EQ(runs[i].err.find(secret), std::string::npos) << runs[i].err;
        EXPECT_FALSE(runs[i].out.empty() && runs[i].err.empty());
    }
    EXPECT_EQ(readMadeTable(uri()), (std::vector<ContactRow>{contactNamed("Secretive")}));
}

}  // namespace
}  // namespace varnolet::testing

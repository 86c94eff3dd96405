// SPDX-License-Identifier: MIT
// Files made by other programs with rules of their own (UNIQUE ... ON CONFLICT, triggers,
// typed columns): a save changes exactly the one contact and the columns the user changed,
// or it changes nothing and says why, with the typed text kept.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "tests/store/store_fixture.h"

namespace varnolet::testing {
namespace {

using namespace std::chrono_literals;

// The contact table with `name` and `mobile` as the declarations of those two columns.
std::string schema(const std::string& name, const std::string& mobile = "Mobile TEXT") {
    return "CREATE TABLE Table1 (" + name +
           ", Address TEXT, Birthday TEXT, Email TEXT, JoiningDate TEXT, " + mobile +
           ", Phone_Number TEXT, Notes TEXT);";
}

const std::string kPlainName = "Name TEXT";

// The fixture's parts, for the cases' edit steps.
class RuleTest : public StoreTest {
  public:
    using StoreTest::boxes;
    using StoreTest::control;
};

struct RuleCase {
    const char* what;
    std::string schema;
    std::string rules;                    // triggers, made once the contacts are in
    std::function<void(RuleTest&)> edit;  // leaves the typed text in the boxes
    bool deletes;                         // the operation is Delete, not Update
    const char* expected;                 // part of the description
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.what; }

void addNamed(RuleTest& t, const std::string& name) {
    t.control.Recordset().AddNew();
    t.control.present();
    t.boxes.type(0, name);
}

void renameSecondTo(RuleTest& t, const std::string& name) {
    t.control.Recordset().MoveNext();
    t.control.present();
    t.boxes.type(0, name);
}

void typeIntoFirst(RuleTest& t, int field, const std::string& text) {
    t.control.present();
    t.boxes.type(field, text);
}

class TableRuleRefusalTest : public RuleTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(TableRuleRefusalTest, ChangesNothingAndSaysWhyWithTheTypedTextKept) {
    VARNOLET_FILE_ONLY("SQLite's table rules");
    const RuleCase& c = GetParam();
    control.statementTimeout = 300ms;
    dir.createContacts({contactNamed("Anna"), contactNamed("Bob"), contactNamed("Cy")}, c.schema);
    if (!c.rules.empty()) dir.exec(c.rules);
    reopen();
    c.edit(*this);
    const auto typed = boxes.texts;
    const int position = rs().AbsolutePosition();
    const std::string before = dir.bytes();

    const StoreError error = storeErrorOf([&] { c.deletes ? rs().Delete() : rs().Update(); });
    EXPECT_NE(error.description().find(c.expected), std::string::npos) << error.description();
    EXPECT_NE(error.description().find("Nothing was "), std::string::npos) << error.description();

    EXPECT_TRUE(dir.bytes() == before) << "the file changed";
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Anna", "Bob", "Cy"}));
    control.present();
    EXPECT_EQ(boxes.texts, typed) << "the typed text stays in the boxes";
    EXPECT_EQ(rs().AbsolutePosition(), position);
    EXPECT_EQ(rs().RecordCount(), 3);

    // Refresh leads out: the edit is dropped and the table shows as stored.
    control.Refresh();
    EXPECT_EQ(shownName(), "Anna");
    EXPECT_EQ(rs().RecordCount(), 3);
    EXPECT_TRUE(dir.bytes() == before) << "Refresh saved the refused edit";
}

const std::string kRunaway =
    "CREATE TRIGGER runaway BEFORE UPDATE ON Table1 BEGIN SELECT count(*) FROM Table1 a, "
    "Table1 b, Table1 c, Table1 d, Table1 e, Table1 f, Table1 g, Table1 h, Table1 i, Table1 j, "
    "Table1 k, Table1 l, Table1 m, Table1 n, Table1 o, Table1 p, Table1 q, Table1 r, Table1 s, "
    "Table1 t, Table1 u, Table1 v, Table1 w, Table1 x; END;";

INSTANTIATE_TEST_SUITE_P(
    Rules, TableRuleRefusalTest,
    ::testing::Values(
        RuleCase{"UniqueIgnoreOnAdd", schema("Name TEXT UNIQUE ON CONFLICT IGNORE"), "",
                 [](RuleTest& t) { addNamed(t, "Anna"); }, false, "did not store the new contact"},
        RuleCase{"UniqueReplaceOnAdd", schema("Name TEXT UNIQUE ON CONFLICT REPLACE"), "",
                 [](RuleTest& t) { addNamed(t, "Anna"); }, false, "deleted 1 other contact ("},
        RuleCase{"UniqueReplaceOnUpdate", schema("Name TEXT UNIQUE ON CONFLICT REPLACE"), "",
                 [](RuleTest& t) { renameSecondTo(t, "Anna"); }, false,
                 "deleted 1 other contact ("},
        RuleCase{"UniqueIgnoreOnUpdate", schema("Name TEXT UNIQUE ON CONFLICT IGNORE"), "",
                 [](RuleTest& t) { renameSecondTo(t, "Anna"); }, false, "did not store"},
        RuleCase{"TriggerIgnoresTheUpdate", schema(kPlainName),
                 "CREATE TRIGGER keep BEFORE UPDATE ON Table1 BEGIN SELECT RAISE(IGNORE); END;",
                 [](RuleTest& t) { typeIntoFirst(t, 7, "new notes"); }, false, "did not store"},
        RuleCase{"TriggerIgnoresTheInsert", schema(kPlainName),
                 "CREATE TRIGGER keep BEFORE INSERT ON Table1 BEGIN SELECT RAISE(IGNORE); END;",
                 [](RuleTest& t) { addNamed(t, "Dora"); }, false, "did not store the new contact"},
        RuleCase{"TriggerDeletesTheOthersOnUpdate", schema(kPlainName),
                 "CREATE TRIGGER purge AFTER UPDATE ON Table1 BEGIN "
                 "DELETE FROM Table1 WHERE rowid <> NEW.rowid; END;",
                 [](RuleTest& t) { typeIntoFirst(t, 0, "Anne"); }, false,
                 "deleted 2 other contacts"},
        RuleCase{"TriggerChangesTheOthersOnUpdate", schema(kPlainName),
                 "CREATE TRIGGER touch AFTER UPDATE OF Name ON Table1 BEGIN "
                 "UPDATE Table1 SET Notes = 'touched' WHERE rowid <> NEW.rowid; END;",
                 [](RuleTest& t) { typeIntoFirst(t, 0, "Anne"); }, false,
                 "changed 2 other contacts"},
        RuleCase{"TriggerAddsAContactOnInsert", schema(kPlainName),
                 "CREATE TRIGGER twice AFTER INSERT ON Table1 WHEN NEW.Name = 'Dora' "
                 "BEGIN INSERT INTO Table1 (Name) VALUES ('Dora again'); END;",
                 [](RuleTest& t) { addNamed(t, "Dora"); }, false, "added 1 more contact"},
        RuleCase{"TriggerRewritesTheTypedText", schema(kPlainName),
                 "CREATE TRIGGER shout AFTER UPDATE OF Name ON Table1 BEGIN "
                 "UPDATE Table1 SET Name = upper(NEW.Name) WHERE rowid = NEW.rowid; END;",
                 [](RuleTest& t) { typeIntoFirst(t, 0, "Anne"); }, false, "\"ANNE\""},
        RuleCase{"TriggerChangesAnUneditedColumn", schema(kPlainName),
                 "CREATE TRIGGER stamp AFTER UPDATE OF Name ON Table1 BEGIN "
                 "UPDATE Table1 SET Notes = 'renamed' WHERE rowid = NEW.rowid; END;",
                 [](RuleTest& t) { typeIntoFirst(t, 0, "Anne"); }, false, "Notes"},
        RuleCase{"RunawayTriggerOnUpdate", schema(kPlainName), kRunaway,
                 [](RuleTest& t) { typeIntoFirst(t, 0, "Anne"); }, false, "took too long"},
        RuleCase{"RunawayTriggerOnInsert", schema(kPlainName),
                 "CREATE TRIGGER forever AFTER INSERT ON Table1 BEGIN "
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                 "SELECT count(*) FROM n; END;",
                 [](RuleTest& t) { addNamed(t, "Dora"); }, false, "took too long"},
        RuleCase{"IntegerColumnDropsLeadingZeros", schema(kPlainName, "Mobile INTEGER"), "",
                 [](RuleTest& t) { typeIntoFirst(t, 5, "007"); }, false, "\"7\""},
        RuleCase{"IntegerColumnRoundsALongNumber", schema(kPlainName, "Mobile INTEGER"), "",
                 [](RuleTest& t) { typeIntoFirst(t, 5, "12345678901234567890"); }, false,
                 "1.23456789012346e+19"},
        RuleCase{"RealColumnRewritesANumber", schema(kPlainName, "Mobile REAL"), "",
                 [](RuleTest& t) { typeIntoFirst(t, 5, "42"); }, false, "\"42.0\""},
        RuleCase{"IntegerColumnOnAdd", schema(kPlainName, "Mobile INTEGER"), "",
                 [](RuleTest& t) {
                     addNamed(t, "Dora");
                     t.boxes.type(5, "0049");
                 },
                 false, "\"49\""},
        RuleCase{"TriggerIgnoresTheDelete", schema(kPlainName),
                 "CREATE TRIGGER stay BEFORE DELETE ON Table1 BEGIN SELECT RAISE(IGNORE); END;",
                 [](RuleTest& t) { t.control.present(); }, true, "kept this contact"},
        RuleCase{"TriggerDeletesTheOthersOnDelete", schema(kPlainName),
                 "CREATE TRIGGER all_of_them AFTER DELETE ON Table1 BEGIN "
                 "DELETE FROM Table1; END;",
                 [](RuleTest& t) { t.control.present(); }, true, "deleted 2 other contacts"}),
    [](const auto& info) { return std::string(info.param.what); });

// Rules that keep to the one contact and its typed text are no reason to refuse a save.
struct KeptRuleCase {
    const char* what;
    std::string schema;
    std::string rules;
};

void PrintTo(const KeptRuleCase& c, std::ostream* out) { *out << c.what; }

class TableRuleKeptTest : public RuleTest, public ::testing::WithParamInterface<KeptRuleCase> {};

TEST_P(TableRuleKeptTest, SavesAsTyped) {
    VARNOLET_FILE_ONLY("SQLite's table rules");
    const KeptRuleCase& c = GetParam();
    dir.createContacts({contactNamed("Anna"), contactNamed("Bob")}, c.schema);
    if (!c.rules.empty()) dir.exec(c.rules);
    reopen();
    boxes.type(0, "Anne");
    boxes.type(5, "42");
    rs().Update();
    addNamed(*this, "Dora");
    rs().Update();
    rs().MoveFirst();
    rs().Delete();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Bob", "Dora"}));
    rs().MoveLast();
    EXPECT_EQ(shownName(), "Dora");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TableRuleKeptTest,
    ::testing::Values(
        KeptRuleCase{"UniqueIgnoreWithoutAConflict", schema("Name TEXT UNIQUE ON CONFLICT IGNORE"),
                     ""},
        KeptRuleCase{"UniqueReplaceWithoutAConflict",
                     schema("Name TEXT UNIQUE ON CONFLICT REPLACE"), ""},
        KeptRuleCase{"IntegerColumnGivenAPlainNumber", schema(kPlainName, "Mobile INTEGER"), ""},
        KeptRuleCase{"TriggerWritesALogTable", schema(kPlainName),
                     "CREATE TABLE Log (what TEXT); "
                     "CREATE TRIGGER logu AFTER UPDATE ON Table1 BEGIN "
                     "INSERT INTO Log VALUES ('update'); END; "
                     "CREATE TRIGGER logi AFTER INSERT ON Table1 BEGIN "
                     "INSERT INTO Log VALUES ('insert'); END; "
                     "CREATE TRIGGER logd AFTER DELETE ON Table1 BEGIN "
                     "INSERT INTO Log VALUES ('delete'); END;"},
        KeptRuleCase{"TriggerStampsAColumnBeyondTheEight",
                     "CREATE TABLE Table1 (Name TEXT, Address TEXT, Birthday TEXT, Email TEXT, "
                     "JoiningDate TEXT, Mobile TEXT, Phone_Number TEXT, Notes TEXT, "
                     "Changed INTEGER DEFAULT 0);",
                     "CREATE TRIGGER stamp AFTER UPDATE OF Name, Mobile ON Table1 BEGIN "
                     "UPDATE Table1 SET Changed = Changed + 1 WHERE rowid = NEW.rowid; END;"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(StoreTest, AfterARunawayTriggerIsStoppedTheFileServesTheNextSave) {
    VARNOLET_FILE_ONLY("an SQLite trigger");
    control.statementTimeout = 200ms;
    dir.createContacts({contactNamed("Anna"), contactNamed("Bob")}, schema(kPlainName));
    dir.exec(
        "CREATE TRIGGER runaway BEFORE UPDATE OF Notes ON Table1 BEGIN "
        "WITH RECURSIVE forever(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM forever) "
        "SELECT count(*) FROM forever; END;");
    reopen();
    boxes.type(7, "never");
    EXPECT_NE(storeErrorOf([&] { rs().Update(); }).description().find("took too long"),
              std::string::npos);
    control.Refresh();
    control.present();
    boxes.type(0, "Anne");
    rs().Update();
    control.present();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Anne", "Bob"}));
    EXPECT_EQ(dir.readAll()[0][7], "Anna notes");
    // No transaction or lock was left behind: another program can write.
    dir.exec("UPDATE Table1 SET Address = 'theirs'");
}

}  // namespace
}  // namespace varnolet::testing

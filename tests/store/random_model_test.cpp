// SPDX-License-Identifier: MIT
// Long random sequences of record-set operations, checked step by step against a tiny model
// of the set. VARNOLET_RANDOM_OPS sets the length (the reliability campaign runs it long).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/store/store_fixture.h"

namespace varnolet::testing {
namespace {

// The set as a list of names and a cursor: a row index, -1 before the first row, n past
// the last, or the gap a deletion left before row `position`.
struct Model {
    std::vector<std::string> names;
    int position = 0;
    bool gap = false;
    bool newRow = false;
    std::optional<std::string> typed;

    [[nodiscard]] int size() const { return static_cast<int>(names.size()); }
    [[nodiscard]] bool current() const {
        return !newRow && !gap && position >= 0 && position < size();
    }

    // Text typed while no row is current begins a new row, as AddNew does.
    [[nodiscard]] bool adding() const { return newRow || (typed && !current()); }

    void leave() {
        if (typed) {
            if (adding()) {
                const bool pastTheEnd = !gap && position >= size();
                names.push_back(*typed);
                if (pastTheEnd) position = size();  // still past the end, now behind the new row
            } else {
                names[static_cast<std::size_t>(position)] = *typed;
            }
        }
        typed.reset();
        newRow = false;
    }
    void first() {
        leave();
        gap = false;
        position = size() > 0 ? 0 : -1;
    }
    void last() {
        leave();
        gap = false;
        position = size() > 0 ? size() - 1 : -1;
    }
    void next() {
        leave();
        position = gap ? position : std::min(position + 1, size());
        gap = false;
    }
    void previous() {
        leave();
        position = std::max(position - 1, -1);
        gap = false;
    }
};

TEST(RandomModelTest, RecordSetAgreesWithTheModel) {
    VARNOLET_FILE_ONLY("SQLite's file lock");
    const char* configured = std::getenv("VARNOLET_RANDOM_OPS");
    const long operations = configured != nullptr ? std::atol(configured) : 4000;
    const unsigned seed = 20261222;
    std::mt19937 random(seed);

    TempProgramDir dir;
    Model model;
    std::vector<ContactRow> rows;
    for (int i = 0; i < 6; ++i) {
        model.names.push_back("r" + std::to_string(i));
        rows.push_back(contactNamed(model.names.back()));
    }
    dir.createContacts(rows);
    FakeBoxes boxes;
    DataControl control;
    control.bind(&boxes);
    control.DatabaseName = dir.database().string();
    control.open();
    control.present();

    int nameCounter = 0;
    std::string history;
    for (long step = 0; step < operations; ++step) {
        RecordSet& set = control.Recordset();
        const int operation = static_cast<int>(random() % 12);
        std::string what;
        bool refilled = true;  // whether the operation moved the cursor, so the boxes refill
        switch (operation) {
            case 0:
                what = "MoveFirst";
                set.MoveFirst();
                model.first();
                break;
            case 1:
                what = "MoveLast";
                set.MoveLast();
                model.last();
                break;
            case 2:
            case 3:
                what = "MoveNext";
                set.MoveNext();
                model.next();
                break;
            case 4:
                what = "MovePrevious";
                set.MovePrevious();
                model.previous();
                break;
            case 5:
                what = "AddNew";
                set.AddNew();
                model.leave();
                model.newRow = true;
                break;
            case 6:
            case 7: {
                what = "type";
                refilled = false;
                const std::string name = "t" + std::to_string(++nameCounter);
                boxes.type(0, name);
                model.typed = name;
                break;
            }
            case 8:
                what = "Update";
                refilled = model.typed.has_value();
                set.Update();
                if (model.typed) {
                    if (model.adding()) {
                        model.names.push_back(*model.typed);
                        model.position = model.size() - 1;
                        model.gap = false;
                        model.newRow = false;
                    } else {
                        model.names[static_cast<std::size_t>(model.position)] = *model.typed;
                    }
                    model.typed.reset();
                }
                break;
            case 9:
                what = "Delete";
                if (!model.current()) {
                    EXPECT_EQ(storeErrorOf([&] { set.Delete(); }).kind(),
                              StoreErrorKind::NoCurrentRecord);
                    refilled = false;
                    break;
                }
                set.Delete();
                model.typed.reset();
                model.names.erase(model.names.begin() + model.position);
                model.gap = true;
                break;
            case 10:
                what = "CancelUpdate";
                ASSERT_EQ(set.adding(), model.adding());
                if (!model.adding()) {
                    refilled = false;
                    break;
                }
                set.CancelUpdate();
                model.newRow = false;
                break;
            default:
                what = "Refresh";
                control.Refresh();
                model.leave();
                model.gap = false;
                model.position = model.size() > 0 ? 0 : -1;
                break;
        }
        control.present();
        if (refilled) model.typed.reset();
        RecordSet& after = control.Recordset();
        history += " " + what;
        if (history.size() > 200) history.erase(0, history.size() - 200);
        SCOPED_TRACE("step " + std::to_string(step) + " seed " + std::to_string(seed) +
                     ", last operations:" + history);
        const bool empty = model.size() == 0;
        ASSERT_EQ(after.RecordCount(), model.size());
        ASSERT_EQ(after.AbsolutePosition(), model.current() ? model.position : -1);
        ASSERT_EQ(after.Bof(), !model.newRow && (empty || (!model.gap && model.position < 0)));
        ASSERT_EQ(after.Eof(),
                  !model.newRow && (empty || (!model.gap && model.position >= model.size())));
        const std::string expectedName =
            model.typed
                ? *model.typed
                : (model.current() ? model.names[static_cast<std::size_t>(model.position)] : "");
        ASSERT_EQ(control.text(0), expectedName);
        if (step % 97 == 0) {
            ASSERT_EQ(dir.names(), model.names);
        }
    }
    control.present();
    EXPECT_EQ(dir.names(), model.names);
}

}  // namespace
}  // namespace varnolet::testing

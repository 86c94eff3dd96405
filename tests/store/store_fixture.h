// SPDX-License-Identifier: MIT
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "store/data_control.h"
#include "store/store_error.h"
#include "tests/store/fake_boxes.h"
#include "tests/support/temp_database.h"

namespace varnolet::testing {

// A data control over a temporary file, bound to fake boxes.
class StoreTest : public ::testing::Test {
  protected:
    void openWith(const std::vector<ContactRow>& rows,
                  const std::string& schema = kContactTableSql) {
        dir.createContacts(rows, schema);
        reopen();
    }
    void openNamed(const std::vector<std::string>& names) {
        std::vector<ContactRow> rows;
        for (const auto& name : names) rows.push_back(contactNamed(name));
        openWith(rows);
    }
    void reopen() {
        control.DatabaseName = dir.listName();
        control.busyTimeout = std::chrono::milliseconds(100);
        control.bind(&boxes);
        control.open();
        control.present();
    }
    RecordSet& rs() { return control.Recordset(); }
    // Removes the open file as another program would. Windows refuses that (SQLite opens the
    // file there without sharing its deletion), so the case cannot arise: then checks that
    // the file still takes a save and returns false, and the test ends there.
    bool removeOpenFile() {
        std::error_code error;
        std::filesystem::remove(dir.database(), error);
#ifdef _WIN32
        EXPECT_TRUE(error) << "Windows removed a file the store holds open";
        boxes.type(0, "saved");
        rs().Update();
        EXPECT_EQ(dir.names()[0], "saved");
        return false;
#else
        EXPECT_FALSE(error) << error.message();
        return true;
#endif
    }
    // What the Name box shows once the boxes are brought up to date.
    std::string shownName() {
        control.present();
        return boxes.texts[0];
    }

    TempProgramDir dir;
    FakeBoxes boxes;
    DataControl control;
};

// Runs `action` and returns the StoreError it throws (fails the test when none).
template <typename Action>
StoreError storeErrorOf(Action&& action) {
    try {
        action();
    } catch (const StoreError& error) {
        return error;
    }
    ADD_FAILURE() << "no StoreError was thrown";
    return StoreError("none");
}

}  // namespace varnolet::testing

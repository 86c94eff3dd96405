// SPDX-License-Identifier: MIT
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contact/contact_table.h"
#include "contact/value.h"
#include "store/bound_controls.h"
#include "store/database.h"
#include "store/record_set.h"
#include "store/store_error.h"

namespace varnolet {

// The data control datPrimaryRS: the settings of the database file, the record set over
// Table1 and the binding of the eight boxes.
//
// Binding is lazy so that a scan over the whole table stays cheap: a move only marks the
// boxes as out of date, text() answers what a box would show, and present() fills the
// boxes. The window calls present() after every handler and before every message box, so
// the user never sees a stale box.
class DataControl {
  public:
    DataControl();
    ~DataControl();
    DataControl(const DataControl&) = delete;
    DataControl& operator=(const DataControl&) = delete;

    // Settings. The file is always opened shared; RecordSource is fixed. DatabaseName and
    // ReadOnly keep their historical names, the others are our own.
    std::string DatabaseName;
    // Why DatabaseName is empty, when the program could not name its file: open() reports
    // it, and no other file is opened in its place.
    std::string noDatabaseReason;
    bool ReadOnly = false;
    std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout;
    // How long one statement may run (a trigger that never ends) before it is stopped.
    std::chrono::milliseconds statementTimeout = kDefaultStatementTimeout;

    // varnolet-db with these arguments, as the user would type it at the system's command
    // prompt: the messages for a missing file and for an Access file give the command that
    // helps. Without it the program is named bare.
    std::function<std::string(const std::vector<std::string>& arguments)> ToolCommand;

    void bind(BoundControls* boxes) { boxes_ = boxes; }

    // Opens DatabaseName and the record set over Table1, first row current. On failure
    // every later operation fails with a description of the cause as it stands then (a
    // missing file may be back), which says that Refresh tries again.
    void open();
    // Saves the shown row's edits, reads the table again, first row current. Opens the
    // file if it is not open yet. Edits whose save was just refused and reported, whatever
    // the cause, are dropped instead, so that Refresh is always the way out; a busy file is
    // the exception, since trying again may succeed.
    void Refresh();
    // The current record set; throws the reason when the database is not open.
    RecordSet& Recordset();

    // The text that box `index` shows, or would show once the boxes are brought up to date.
    [[nodiscard]] std::string text(int index);
    // Brings the boxes up to date and gives up every lock on the file. Throws when the
    // current row was deleted by another program or cannot be read; the boxes are then
    // left empty, and the row is not read again until the cursor moves.
    void present();

  private:
    friend class RecordSet;

    // Called by the record set.
    void rowChanged();  // the cursor moved or the row was written: the boxes are out of date
    [[nodiscard]] Edits editedTexts() const;
    std::int64_t insertRow(const Edits& edits);
    void updateRow(std::int64_t key, const Edits& edits);
    bool deleteRow(std::int64_t key);
    void noteRefusal(const StoreError& error, const Edits& edits);

    [[nodiscard]] const Value& currentValue(int index);
    [[nodiscard]] Database& database();
    [[nodiscard]] StoreError notOpen() const;
    // Why the file could not be opened, with what the user can do about it.
    [[nodiscard]] std::string openFailure(const StoreError& error) const;
    // The current row's values (all empty when there is none); throws when it cannot be read.
    [[nodiscard]] Row currentRow();
    void replaceRecordset();

    BoundControls* boxes_ = nullptr;
    std::unique_ptr<Database> database_;
    std::unique_ptr<RecordSet> recordset_;
    std::string openError_;
    // The open failed on the file's place or first bytes, before SQLite read it.
    bool fileCheckFailed_ = false;
    // The edits of the shown row whose save was refused and reported, if they still stand.
    std::optional<Edits> refusedEdits_;

    // The current row's values as far as they have been fetched, and what the boxes show.
    bool displayPending_ = true;
    // The current row could not be read: the boxes are empty, not the row's.
    bool unreadable_ = false;
    std::array<std::optional<Value>, kFieldCount> current_;
    std::array<Value, kFieldCount> shown_;
    std::array<std::optional<std::size_t>, kFieldCount> lastScanIndex_;
};

}  // namespace varnolet

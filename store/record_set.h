// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/database.h"

namespace varnolet {

class DataControl;

// The rows of Table1 in ascending rowid order with one current-row cursor. Only the keyset
// (the rowids) is held; values are fetched by the data control when a box needs them.
//
// EOF and BOF are macros of the C library, so the two end tests are spelled Eof and Bof.
class RecordSet {
  public:
    RecordSet(DataControl& control, std::vector<std::int64_t> keys);

    [[nodiscard]] bool Bof() const;
    [[nodiscard]] bool Eof() const;
    // 0-based index of the current row; -1 when there is none (at either end, after a
    // Delete, on a row begun by AddNew).
    [[nodiscard]] int AbsolutePosition() const;
    [[nodiscard]] int RecordCount() const;

    // Moves never fail for want of a row. Each first saves the shown row's edits; if that
    // save fails the cursor stays and the error is thrown.
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();

    // Text typed into the boxes while no row is current begins a new row just as AddNew
    // does, so that it is saved like any other edit instead of being lost.
    void AddNew();
    // Saves the edited boxes: inserts a new row (it goes to the end and stays current) or
    // writes the current row. Nothing to save does nothing.
    void Update();
    // Removes the current row from the file and the set; the next MoveNext reaches the row
    // that followed it.
    void Delete();
    // Whether a new row is pending: begun by AddNew, or typed while no row is current.
    [[nodiscard]] bool adding() const;
    // Drops the pending new row and what was typed into it; the boxes show again where the
    // cursor stood before it.
    void CancelUpdate();

    // For the data control.
    friend class DataControl;
    [[nodiscard]] bool hasCurrentRow() const { return place_ == Place::OnRow && !newRow_; }
    [[nodiscard]] std::int64_t currentKey() const { return keys_[index_]; }
    [[nodiscard]] std::size_t currentIndex() const { return index_; }

  private:
    enum class Place { BeforeFirst, OnRow, AfterLast, AfterDeleted };

    void leaveRow();  // saves the shown row's edits before the cursor leaves it
    // Writes the edits into the current row, or inserts them as a new one when none is.
    void saveEdits(const Edits& edits);
    void moveTo(Place place, std::size_t index = 0);
    static bool anyEdit(const Edits& edits);
    [[nodiscard]] std::size_t size() const { return keys_.size(); }

    DataControl& control_;
    std::vector<std::int64_t> keys_;
    Place place_ = Place::BeforeFirst;
    // The row for OnRow; the row that followed the deleted one for AfterDeleted.
    std::size_t index_ = 0;
    // A row begun by AddNew is current; place_ keeps where the cursor stood before it.
    bool newRow_ = false;
};

}  // namespace varnolet

// SPDX-License-Identifier: MIT
#include "store/record_set.h"

#include <limits>

#include "store/data_control.h"
#include "store/store_error.h"

namespace varnolet {
namespace {

const char* const kNoCurrentRecord = "No current record.";

}  // namespace

RecordSet::RecordSet(DataControl& control, std::vector<std::int64_t> keys)
    : control_(control), keys_(std::move(keys)) {
    if (!keys_.empty()) place_ = Place::OnRow;
}

// A row begun by AddNew is current, so neither end is reached while it is pending.
bool RecordSet::Bof() const { return !newRow_ && (keys_.empty() || place_ == Place::BeforeFirst); }

bool RecordSet::Eof() const { return !newRow_ && (keys_.empty() || place_ == Place::AfterLast); }

int RecordSet::AbsolutePosition() const { return hasCurrentRow() ? static_cast<int>(index_) : -1; }

int RecordSet::RecordCount() const {
    // A set of more than two thousand million contacts is not a case for a desktop program,
    // but the count must not wrap into a negative number.
    return static_cast<int>(std::min<std::size_t>(size(), std::numeric_limits<int>::max()));
}

void RecordSet::MoveFirst() {
    leaveRow();
    moveTo(keys_.empty() ? Place::BeforeFirst : Place::OnRow, 0);
}

void RecordSet::MoveLast() {
    leaveRow();
    moveTo(keys_.empty() ? Place::BeforeFirst : Place::OnRow, size() - 1);
}

void RecordSet::MoveNext() {
    leaveRow();
    switch (place_) {
        case Place::BeforeFirst:
            moveTo(keys_.empty() ? Place::AfterLast : Place::OnRow, 0);
            break;
        case Place::OnRow:
            moveTo(index_ + 1 < size() ? Place::OnRow : Place::AfterLast, index_ + 1);
            break;
        case Place::AfterDeleted:
            moveTo(index_ < size() ? Place::OnRow : Place::AfterLast, index_);
            break;
        case Place::AfterLast:
            moveTo(Place::AfterLast);
            break;
    }
}

void RecordSet::MovePrevious() {
    leaveRow();
    switch (place_) {
        case Place::AfterLast:
            moveTo(keys_.empty() ? Place::BeforeFirst : Place::OnRow, size() - 1);
            break;
        case Place::OnRow:
        case Place::AfterDeleted:
            moveTo(index_ > 0 ? Place::OnRow : Place::BeforeFirst, index_ - 1);
            break;
        case Place::BeforeFirst:
            moveTo(Place::BeforeFirst);
            break;
    }
}

void RecordSet::AddNew() {
    leaveRow();
    newRow_ = true;
    control_.rowChanged();
}

void RecordSet::Update() {
    const Edits edits = control_.editedTexts();
    if (!anyEdit(edits)) return;
    const bool inserting = !hasCurrentRow();
    saveEdits(edits);
    if (inserting) {
        newRow_ = false;
        place_ = Place::OnRow;
        index_ = size() - 1;
    }
    // The boxes show the row as the file now holds it.
    control_.rowChanged();
}

void RecordSet::Delete() {
    if (!hasCurrentRow()) throw StoreError(kNoCurrentRecord, StoreErrorKind::NoCurrentRecord);
    const bool removed = control_.deleteRow(currentKey());
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index_));
    place_ = Place::AfterDeleted;
    control_.rowChanged();
    if (!removed)
        throw StoreError("This contact had already been deleted by another program.",
                         StoreErrorKind::Vanished);
}

bool RecordSet::adding() const {
    return newRow_ || (!hasCurrentRow() && anyEdit(control_.editedTexts()));
}

void RecordSet::CancelUpdate() {
    newRow_ = false;
    control_.rowChanged();
}

void RecordSet::leaveRow() {
    const Edits edits = control_.editedTexts();
    if (anyEdit(edits)) saveEdits(edits);
    // A new row that was not typed into is dropped; one that was is saved above. Either
    // way the cursor moves on from where it stood before the new row.
    newRow_ = false;
}

void RecordSet::saveEdits(const Edits& edits) {
    if (hasCurrentRow())
        control_.updateRow(currentKey(), edits);
    else
        keys_.push_back(control_.insertRow(edits));
}

void RecordSet::moveTo(Place place, std::size_t index) {
    place_ = place;
    index_ = index;
    control_.rowChanged();
}

bool RecordSet::anyEdit(const Edits& edits) {
    for (const auto& edit : edits)
        if (edit) return true;
    return false;
}

}  // namespace varnolet

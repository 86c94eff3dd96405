// SPDX-License-Identifier: MIT
#include "store/data_control.h"

#include "platform/command_line.h"
#include "platform/single_quoted.h"
#include "store/database.h"
#include "store/store_error.h"

namespace varnolet {
namespace {

const Value kNoValue{};

const char* const kClickRefresh = "Click Refresh to try again.";
const std::string kRefreshTriesAgain = std::string(" ") + kClickRefresh;

// The name beside `file` that a conversion writes to: "-converted" before the extension.
std::string convertedName(const std::string& file) {
    const std::size_t separator = file.find_last_of("/\\");
    const std::size_t dot = file.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (separator == std::string::npos || dot > separator + 1);
    if (!hasExtension) return file + "-converted";
    return file.substr(0, dot) + "-converted" + file.substr(dot);
}

StoreError vanishedRow() {
    return StoreError(
        "The contact at this place was deleted by another program. Click Refresh to read "
        "the table again.",
        StoreErrorKind::Vanished);
}

}  // namespace

DataControl::DataControl() = default;
DataControl::~DataControl() = default;

void DataControl::open() {
    recordset_.reset();
    database_.reset();
    openError_.clear();
    fileCheckFailed_ = false;
    rowChanged();
    if (DatabaseName.empty()) {
        openError_ = noDatabaseReason.empty() ? "No database file is named." : noDatabaseReason;
        throw StoreError(openError_, StoreErrorKind::NotOpen);
    }
    try {
        try {
            Database::checkFile(DatabaseName);
        } catch (const StoreError&) {
            fileCheckFailed_ = true;
            throw;
        }
        database_ = Database::open(DatabaseName, {ReadOnly, busyTimeout, statementTimeout});
        replaceRecordset();
    } catch (const StoreError& error) {
        openError_ = openFailure(error);
        recordset_.reset();
        database_.reset();
        const bool toolHelps =
            error.kind() == StoreErrorKind::Missing || error.kind() == StoreErrorKind::AccessFile;
        throw StoreError(openError_, toolHelps ? StoreErrorKind::NotOpen : error.kind());
    }
}

void DataControl::Refresh() {
    if (recordset_ && !(refusedEdits_ && *refusedEdits_ == editedTexts())) recordset_->leaveRow();
    // A file that was removed or replaced since it was opened is opened anew by its name,
    // so a restored or moved-in database is read, and a removed one is reported.
    if (!database_ || !database_->sameFile()) {
        open();
        return;
    }
    replaceRecordset();
}

RecordSet& DataControl::Recordset() {
    if (!recordset_) throw notOpen();
    return *recordset_;
}

std::string DataControl::text(int index) {
    if (!displayPending_ && boxes_ != nullptr) return boxes_->fieldText(index);
    return currentValue(index).text;
}

void DataControl::present() {
    if (!displayPending_) {
        if (database_) database_->release();
        return;
    }
    displayPending_ = false;
    std::optional<StoreError> failure;
    try {
        shown_ = currentRow();
    } catch (const StoreError& error) {
        // A row that is gone or cannot be read (a busy or damaged file) must not leave the
        // previous row's texts in the boxes as if they were this row's. It is not read again
        // until the cursor moves: every event would otherwise wait out the busy file anew.
        shown_.fill(kNoValue);
        unreadable_ = error.kind() != StoreErrorKind::Vanished;
        failure = error;
    }
    if (database_) database_->release();
    if (boxes_ != nullptr)
        for (int i = 0; i < kFieldCount; ++i)
            boxes_->showField(i, shown_[static_cast<std::size_t>(i)].text);
    if (failure) throw *failure;
}

Row DataControl::currentRow() {
    Row row;
    if (!recordset_ || !recordset_->hasCurrentRow()) return row;
    int missing = 0;
    for (const auto& value : current_) missing += value ? 0 : 1;
    if (missing > 1) {
        // One query for the whole row is cheaper than a scan step per column.
        auto fetched = database().fetchRow(recordset_->currentKey());
        if (!fetched) throw vanishedRow();
        for (std::size_t i = 0; i < current_.size(); ++i)
            if (!current_[i]) current_[i] = std::move((*fetched)[i]);
    }
    for (int i = 0; i < kFieldCount; ++i) row[static_cast<std::size_t>(i)] = currentValue(i);
    return row;
}

void DataControl::rowChanged() {
    displayPending_ = true;
    unreadable_ = false;
    refusedEdits_.reset();
    for (auto& value : current_) value.reset();
}

Edits DataControl::editedTexts() const {
    Edits edits;
    // Boxes about to be refilled hold nothing the user typed.
    if (displayPending_ || boxes_ == nullptr) return edits;
    for (int i = 0; i < kFieldCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (!boxes_->fieldEdited(i)) continue;
        std::string typed = boxes_->fieldText(i);
        if (typed != shown_[index].text) edits[index] = std::move(typed);
    }
    return edits;
}

std::int64_t DataControl::insertRow(const Edits& edits) {
    try {
        return database().insert(edits);
    } catch (const StoreError& error) {
        noteRefusal(error, edits);
        throw;
    }
}

void DataControl::updateRow(std::int64_t key, const Edits& edits) {
    try {
        // The boxes were emptied, not filled from the file: there is nothing to check the
        // file against, so nothing may be written over it.
        if (unreadable_)
            throw StoreError(
                "This contact could not be read, so your changes were not saved. Click "
                "Refresh to read it again.",
                StoreErrorKind::Conflict);
        database().update(key, edits, shown_);
    } catch (const StoreError& error) {
        noteRefusal(error, edits);
        throw;
    }
}

void DataControl::noteRefusal(const StoreError& error, const Edits& edits) {
    // A refused save is reported, and Refresh drops it rather than failing on it for ever:
    // it must always lead back to the table as stored. Only a busy list may let the same
    // save succeed a moment later, so Refresh tries it again; so may a server that was
    // out of reach.
    if (error.kind() != StoreErrorKind::Busy && error.kind() != StoreErrorKind::Unreachable)
        refusedEdits_ = edits;
}

bool DataControl::deleteRow(std::int64_t key) { return database().remove(key); }

const Value& DataControl::currentValue(int index) {
    if (!recordset_ || !recordset_->hasCurrentRow()) return kNoValue;
    auto& value = current_[static_cast<std::size_t>(index)];
    if (!value) {
        const std::size_t row = recordset_->currentIndex();
        auto& last = lastScanIndex_[static_cast<std::size_t>(index)];
        const bool walkingForward = last && *last + 1 == row;
        value = database().fetchColumn(index, recordset_->currentKey(), walkingForward);
        last = row;
        if (!value) throw vanishedRow();
    }
    return *value;
}

Database& DataControl::database() {
    if (!database_) throw notOpen();
    return *database_;
}

StoreError DataControl::notOpen() const {
    if (openError_.empty()) return StoreError("The database is not open.", StoreErrorKind::NotOpen);
    if (DatabaseName.empty()) return StoreError(openError_, StoreErrorKind::NotOpen);
    // The cause as it stands now, not as it stood at the open: a missing file may be back.
    try {
        Database::checkFile(DatabaseName);
    } catch (const StoreError& now) {
        return StoreError(openFailure(now), StoreErrorKind::NotOpen);
    }
    if (fileCheckFailed_)
        return StoreError("The database file " + singleQuoted(DatabaseName) +
                              " is there now, but Varnolet has not opened it yet. Click "
                              "Refresh to open it.",
                          StoreErrorKind::NotOpen);
    return StoreError(openError_, StoreErrorKind::NotOpen);
}

std::string DataControl::openFailure(const StoreError& error) const {
    // The command on a line of its own, so that it can be read and typed as it stands.
    const auto commandLine = [this](const std::vector<std::string>& arguments) {
        std::string line;
        if (ToolCommand) {
            line = ToolCommand(arguments);
        } else {
            line = "varnolet-db";
            for (const std::string& argument : arguments)
                line += " " + platform::commandWord(argument);
        }
        return "\n\n" + line + "\n\n";
    };
    switch (error.kind()) {
        case StoreErrorKind::Missing:
            return error.description() +
                   " Put a Varnolet database there, or make an empty one with this command:" +
                   commandLine({"create", DatabaseName}) + kClickRefresh;
        case StoreErrorKind::AccessFile:
            return error.description() +
                   " This command copies its contacts into a new Varnolet file beside it:" +
                   commandLine({"import-mdb", DatabaseName, convertedName(DatabaseName)}) +
                   "Then move the Access file aside and give the new file its name. " +
                   kClickRefresh;
        default:
            return error.description() + kRefreshTriesAgain;
    }
}

void DataControl::replaceRecordset() {
    const std::size_t expected =
        recordset_ ? static_cast<std::size_t>(recordset_->RecordCount()) : 0;
    recordset_ = std::make_unique<RecordSet>(*this, database().loadKeys(expected));
    lastScanIndex_.fill(std::nullopt);
    rowChanged();
}

}  // namespace varnolet

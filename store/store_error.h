// SPDX-License-Identifier: MIT
#pragma once
#include <stdexcept>
#include <string>

namespace varnolet {

// What went wrong, for callers that react differently to a conflict or a busy file.
enum class StoreErrorKind {
    General,
    NotOpen,  // the database could not be opened; every operation repeats why
    // Why a file could not be opened where varnolet-db can help; the data control reports
    // both as NotOpen, with the command.
    Missing,          // the file to open is not there
    AccessFile,       // the file is a Microsoft Access database
    NoCurrentRecord,  // an operation that needs a current row found none
    Busy,             // another program held the file past the busy timeout
    ReadOnly,         // the file cannot be written
    Conflict,         // another program changed the contact since it was shown
    Vanished,         // another program deleted the contact
    TooLong,          // a statement ran past the statement timeout and was stopped
    Unreachable,      // the server of the list could not be reached, or went away
};

// The one exception type of the store. Its description is written for the user: the error
// boxes show it as it stands.
class StoreError : public std::runtime_error {
  public:
    explicit StoreError(const std::string& description,
                        StoreErrorKind kind = StoreErrorKind::General)
        : std::runtime_error(description), kind_(kind) {}

    [[nodiscard]] std::string description() const { return what(); }
    [[nodiscard]] StoreErrorKind kind() const { return kind_; }

  private:
    StoreErrorKind kind_;
};

}  // namespace varnolet

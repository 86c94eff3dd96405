// SPDX-License-Identifier: MIT
#pragma once
// The floor of start-up: a bare Qt window with the same widgets as the main window, and the
// bare SQLite work of showing the first contact (open, keyset, first row).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>

struct sqlite3;

namespace varnolet::bench {

class BareWindow : public QWidget {
  public:
    BareWindow();
    void showRow(const std::array<std::string, 8>& row);

  private:
    std::array<QWidget*, 8> boxes_{};
};

// Opens the file, reads the keyset and the first row, puts it into the window.
class BareStart {
  public:
    BareStart(const std::string& path, BareWindow& window);
    ~BareStart();
    BareStart(const BareStart&) = delete;
    BareStart& operator=(const BareStart&) = delete;

  private:
    sqlite3* db_ = nullptr;
    std::vector<std::int64_t> keys_;
};

}  // namespace varnolet::bench

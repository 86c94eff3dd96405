// SPDX-License-Identifier: MIT
#include "bench/bare_window.h"

#include <sqlite3.h>

#include <stdexcept>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace varnolet::bench {
namespace {

constexpr std::array<const char*, 8> kCaptions = {
    "Name", "Address", "Birthday", "E-mail", "Joining Date", "Mobile", "Phone Number", "Notes"};
constexpr std::array<const char*, 10> kButtons = {
    "&Add", "&Update", "&Delete", "&Refresh", "&Close", "<<", "<", ">", ">>", "&Search"};

}  // namespace

BareWindow::BareWindow() {
    setWindowTitle(QStringLiteral("Varnolet"));
    setFixedSize(640, 480);
    auto* fields = new QGroupBox(this);
    fields->setGeometry(8, 8, 624, 330);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const int y = 16 + static_cast<int>(i) * 38;
        auto* label = new QLabel(QString::fromUtf8(kCaptions[i]), fields);
        label->setGeometry(8, y, 110, 24);
        if (i == 1 || i == 7) {
            auto* box = new QPlainTextEdit(fields);
            box->setGeometry(120, y, 490, 34);
            boxes_[i] = box;
        } else {
            auto* box = new QLineEdit(fields);
            box->setGeometry(120, y, 490, 24);
            boxes_[i] = box;
        }
    }
    auto* record = new QGroupBox(this);
    record->setGeometry(8, 340, 400, 40);
    auto* moves = new QGroupBox(this);
    moves->setGeometry(410, 340, 222, 40);
    auto* search = new QGroupBox(this);
    search->setGeometry(8, 382, 624, 60);
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        QWidget* parent = i < 5 ? record : i < 9 ? moves : search;
        auto* button = new QPushButton(QString::fromUtf8(kButtons[i]), parent);
        const int x = i < 5   ? 4 + static_cast<int>(i) * 78
                      : i < 9 ? 4 + static_cast<int>(i - 5) * 54
                              : 540;
        button->setGeometry(x, 8, i < 5 ? 74 : 50, 26);
    }
    auto* searchText = new QLineEdit(search);
    searchText->setGeometry(80, 8, 250, 24);
    auto* searchBy = new QComboBox(search);
    searchBy->addItems({QStringLiteral("Name"), QStringLiteral("Birthday"),
                        QStringLiteral("E-mail"), QStringLiteral("Joining Date"),
                        QStringLiteral("Mobile"), QStringLiteral("Phone Number")});
    searchBy->setGeometry(400, 8, 130, 24);
    new QLabel(QStringLiteral("Search"), search);
    new QLabel(QStringLiteral("By"), search);
    new QLabel(QStringLiteral("Contacts"), this);
    auto* status = new QLabel(this);
    status->setGeometry(8, 450, 624, 24);
}

void BareWindow::showRow(const std::array<std::string, 8>& row) {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const QString text = QString::fromStdString(row[i]);
        if (auto* line = qobject_cast<QLineEdit*>(boxes_[i]))
            line->setText(text);
        else
            static_cast<QPlainTextEdit*>(boxes_[i])->setPlainText(text);
    }
}

BareStart::BareStart(const std::string& path, BareWindow& window) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("bare start: cannot open " + path);
    sqlite3_stmt* keys = nullptr;
    sqlite3_prepare_v2(db_, "SELECT rowid FROM Table1 ORDER BY rowid", -1, &keys, nullptr);
    while (sqlite3_step(keys) == SQLITE_ROW) keys_.push_back(sqlite3_column_int64(keys, 0));
    sqlite3_finalize(keys);
    std::array<std::string, 8> row;
    if (!keys_.empty()) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db_,
                           "SELECT Name, Address, Birthday, Email, JoiningDate, Mobile, "
                           "Phone_Number, Notes FROM Table1 WHERE rowid = ?1",
                           -1, &select, nullptr);
        sqlite3_bind_int64(select, 1, keys_.front());
        if (sqlite3_step(select) == SQLITE_ROW)
            for (int i = 0; i < 8; ++i)
                if (const auto* text = sqlite3_column_text(select, i))
                    row[static_cast<std::size_t>(i)] = reinterpret_cast<const char*>(text);
        sqlite3_finalize(select);
    }
    window.showRow(row);
}

BareStart::~BareStart() { sqlite3_close_v2(db_); }

}  // namespace varnolet::bench

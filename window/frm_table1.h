// SPDX-License-Identifier: MIT
#pragma once
// The main window frmTable1 and every control on it. The handlers (browse/, edit/, exit/,
// hints/) are free functions that reach the controls through the public members below, by
// their control names; app/ links the window's events to them.
#include <array>
#include <cstdint>
#include <string>

#include <QWidget>

#include "contact/contact_table.h"
#include "store/bound_controls.h"
#include "store/data_control.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varnolet {

class frmTable1;

// A bound editor box as handlers see it. Its Text is what the box shows, also while the
// data control has not filled the widget yet.
class BoundTextBox {
  public:
    BoundTextBox(frmTable1& form, int index) : form_(form), index_(index) {}
    [[nodiscard]] QString Text() const;
    void SetFocus() const;
    [[nodiscard]] QWidget* widget() const;

  private:
    frmTable1& form_;
    int index_;
};

class frmTable1 : public QWidget, private BoundControls {
    Q_OBJECT

  public:
    explicit frmTable1(QWidget* parent = nullptr);
    ~frmTable1() override;
    frmTable1(const frmTable1&) = delete;
    frmTable1& operator=(const frmTable1&) = delete;

    // Start-up: Load, show the window, then open the database and show the first contact.
    void start();
    // The Load handler.
    void Load();

    [[nodiscard]] BoundTextBox txtFields(int index) { return {*this, index}; }

    // Controls, by their control names. Qt owns them through the window.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    std::array<QLabel*, kFieldCount> lblLabels{};
    // QLineEdit for the one-line boxes, QPlainTextEdit for Address and Notes.
    std::array<QWidget*, kFieldCount> txtFieldWidgets{};
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdUpdate = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdFirst = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdLast = nullptr;
    QPushButton* cmdSearch = nullptr;
    QLineEdit* txtSearch = nullptr;
    QComboBox* cmbSearchBy = nullptr;
    QLabel* lblStatus = nullptr;

    DataControl datPrimaryRS;

    // A database that start-up opens instead of the one beside the program (one named on
    // the command line, or the user's own file); empty for the file beside the program.
    std::string databaseFile;

    // The field that Search compares, as an index into txtFields.
    std::int16_t intSearchField = 0;

  signals:
    // The close request. The close goes on only if `cancel` is still 0 afterwards.
    void queryUnload(int& cancel);
    // A mouse move over the window itself, not over one of its controls.
    void mouseMoved(const QMouseEvent& event);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // BoundControls, for the data control.
    void showField(int index, const std::string& text) override;
    [[nodiscard]] std::string fieldText(int index) const override;
    [[nodiscard]] bool fieldEdited(int index) const override;

    // What the data control last gave each multi-line box, line ends and all.
    std::array<QString, kFieldCount> storedTexts_;
};

}  // namespace varnolet

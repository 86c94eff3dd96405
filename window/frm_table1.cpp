// SPDX-License-Identifier: MIT
#include "window/frm_table1.h"

#include <exception>
#include <limits>

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTextDocument>

#include "platform/files.h"
#include "store/database.h"
#include "store/store_error.h"
#include "window/plain_text.h"
#include "window/toolkit.h"

namespace varnolet {
namespace {

// Places and sizes are given in twips; the screen has 15 twips to the pixel.
constexpr int px(int twips) { return twips / 15; }

struct Place {
    int left, top, width, height;
};

void place(QWidget& widget, const Place& where) {
    widget.setGeometry(px(where.left), px(where.top), px(where.width), px(where.height));
}

const QString kWindowFamily = QStringLiteral("MS Sans Serif");
const QString kTitleFamily = QStringLiteral("Arial Black");

QFont makeFont(const QString& family, double points, bool bold) {
    QFont font(family);
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

// Every size the resources hold (window/CMakeLists.txt): the launcher's SVG, or PNG files made
// from it where Qt reads no SVG.
QIcon programIcon() {
    QIcon icon;
    const QString folder = QStringLiteral(":/varnolet/icon/");
    for (const QString& name : QDir(folder).entryList(QDir::Files)) icon.addFile(folder + name);
    return icon;
}

QFont windowFont() { return makeFont(kWindowFamily, 8.25, true); }
QFont regularFont() { return makeFont(kWindowFamily, 8.25, false); }
QFont navigationFont() { return makeFont(kWindowFamily, 13.5, true); }
QFont titleFont() { return makeFont(kTitleFamily, 39.75, false); }

// The window's families are Windows fonts; on other systems the nearest metric-compatible
// faces stand in for them, while the controls keep the family names they were given.
void substituteFonts() {
    static const bool done = [] {
        QFont::insertSubstitutions(kWindowFamily,
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitutions(
            kTitleFamily, {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        return true;
    }();
    (void)done;
}

// The title. Arial Black is heavy at its regular weight and carries a tall ascent above
// its capitals; a stand-in face is drawn at its heaviest weight with its baseline where
// Arial Black's would be, so the title keeps its look and its place below the cut edge.
class TitleLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* event) override {
        const QFont face = font();
        if (QFontInfo(face).family().compare(face.family(), Qt::CaseInsensitive) == 0) {
            QLabel::paintEvent(event);
            return;
        }
        constexpr double kArialBlackAscent = 2254.0 / 2048.0;  // of its em
        QFont standIn = face;
        standIn.setWeight(QFont::Black);
        QPainter painter(this);
        painter.setFont(standIn);
        painter.setPen(palette().color(foregroundRole()));
        const QFontMetricsF metrics(standIn);
        const double baseline = kArialBlackAscent * QFontInfo(standIn).pixelSize();
        const double left = (width() - metrics.horizontalAdvance(text())) / 2.0;
        painter.drawText(QPointF(left, baseline), text());
    }
};

// An Alt+letter that no enabled button takes would be typed into the focused box as a
// plain letter; it is an access key that missed, so it is dropped.
class AccessKeyFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
               !key->text().isEmpty() && key->text().front().isPrint();
    }
};

// Qt presses a button for its access key with an animated click: the handler runs about
// 100 ms later, and keys typed in that gap would go to the box of the contact still shown.
// The click is made at the key press instead, before any later key is handled; the button
// keeps its caption, its underlined letter and what it tells assistive tools.
class ImmediateAccessKey : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return QObject::eventFilter(watched, event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        // An ambiguous key only moves the focus between its owners; Qt does that itself.
        if (button == nullptr || shortcut->isAmbiguous() || shortcut->key() != button->shortcut() ||
            !button->isEnabled())
            return QObject::eventFilter(watched, event);
        button->click();
        return true;
    }
};

// Enter presses the button that has the focus, as Space does. Qt leaves Enter to default
// buttons, and no button here is one. The click is made at the key press, as for the access
// keys; a held key clicks once.
class EnterPressesButton : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if (button == nullptr || !enter || others != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        if (!key->isAutoRepeat() && button->isEnabled()) button->click();
        return true;
    }
};

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QFont& font,
                  const Place& where) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    place(*label, where);
    return label;
}

QGroupBox* makeFrame(QWidget* parent, const QString& name, const QFont& font, const Place& where) {
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(name);
    frame->setFont(font);
    frame->setFlat(false);
    place(*frame, where);
    return frame;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QString& accessibleName, const QFont& font, const Place& where,
                        bool enabled) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setFont(font);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setEnabled(enabled);
    place(*button, where);
    return button;
}

struct FieldLayout {
    const char* caption;
    const char* accessibleName;
    Place label;
    Place box;
    bool multiLine;
};

constexpr int kShortLabel = 1335;
constexpr int kLongLabel = 1395;
constexpr int kLabelHeight = 255;

const std::array<FieldLayout, kFieldCount> kFieldLayouts = {{
    {"Name:", "Name", {60, 1020, kShortLabel, kLabelHeight}, {1500, 1020, 3375, 285}, false},
    {"Address:", "Address", {60, 1335, kShortLabel, kLabelHeight}, {1500, 1335, 3375, 1185}, true},
    {"Birthday:",
     "Birthday",
     {60, 2565, kShortLabel, kLabelHeight},
     {1500, 2565, 3375, 285},
     false},
    {"E-mail:", "E-mail", {60, 2880, kShortLabel, kLabelHeight}, {1500, 2880, 3375, 285}, false},
    {"Joining Date:",
     "Joining Date",
     {60, 3195, kShortLabel, kLabelHeight},
     {1500, 3195, 3375, 285},
     false},
    {"Mobile:", "Mobile", {5040, 1005, kLongLabel, kLabelHeight}, {6540, 1005, 3375, 285}, false},
    {"Phone Number:",
     "Phone Number",
     {5040, 1320, kLongLabel, kLabelHeight},
     {6540, 1320, 3375, 285},
     false},
    {"Notes:", "Notes", {5040, 1635, kLongLabel, kLabelHeight}, {6540, 1635, 3375, 1845}, true},
}};

QWidget* makeFieldBox(QWidget* parent, int index, const FieldLayout& layout) {
    QWidget* box = nullptr;
    if (layout.multiLine) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setTabChangesFocus(true);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        box = edit;
    } else {
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(std::numeric_limits<int>::max());
        box = edit;
    }
    box->setObjectName(QStringLiteral("txtFields_%1").arg(index));
    box->setAccessibleName(QString::fromUtf8(layout.accessibleName));
    box->setFont(regularFont());
    place(*box, layout.box);
    return box;
}

// The database beside the program, joined as the directory's bytes stand. When the
// program cannot find itself no other file may stand in: the data control opens nothing
// and reports why.
void setDatabaseName(DataControl& control) {
    try {
        control.DatabaseName =
            platform::pathToString(toolkit::ProgramDirectory()) + std::string(kDatabaseFileSuffix);
    } catch (const toolkit::ToolkitError& error) {
        control.DatabaseName.clear();
        control.noDatabaseReason = error.what();
    }
}

}  // namespace

QString BoundTextBox::Text() const {
    return QString::fromStdString(form_.datPrimaryRS.text(index_));
}

void BoundTextBox::SetFocus() const { widget()->setFocus(Qt::OtherFocusReason); }

QWidget* BoundTextBox::widget() const {
    return form_.txtFieldWidgets.at(static_cast<std::size_t>(index_));
}

frmTable1::frmTable1(QWidget* parent) : QWidget(parent) {
    substituteFonts();
    setObjectName(QStringLiteral("frmTable1"));
    // A fixed size alone still gets a sizing border and a maximise box on Windows; the
    // dialog frame has neither. Other systems ignore the hint and go by the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8(toolkit::kProgramTitle));
    setWindowIcon(programIcon());
    setFont(windowFont());
    setGeometry(px(1095), px(330), px(9975), px(5325));
    setFixedSize(px(9975), px(5325));

    Label1 = new TitleLabel(QStringLiteral("VARNOLET"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setFont(titleFont());
    place(*Label1, {0, -180, 9915, 975});

    for (int i = 0; i < kFieldCount; ++i) {
        const FieldLayout& layout = kFieldLayouts.at(static_cast<std::size_t>(i));
        lblLabels.at(static_cast<std::size_t>(i)) =
            makeLabel(this, QStringLiteral("lblLabels_%1").arg(i),
                      QString::fromUtf8(layout.caption), regularFont(), layout.label);
        txtFieldWidgets.at(static_cast<std::size_t>(i)) = makeFieldBox(this, i, layout);
    }

    Frame1 = makeFrame(this, QStringLiteral("Frame1"), regularFont(), {60, 3540, 9855, 735});
    Frame2 = makeFrame(this, QStringLiteral("Frame2"), regularFont(), {60, 4140, 9855, 735});
    Frame3 = makeFrame(this, QStringLiteral("Frame3"), regularFont(), {60, 4740, 9855, 495});

    constexpr int kRecordTop = 180;
    constexpr int kRecordWidth = 1275;
    constexpr int kRecordHeight = 480;
    cmdAdd =
        makeButton(Frame1, QStringLiteral("cmdAdd"), QStringLiteral("&Add"), QStringLiteral("Add"),
                   windowFont(), {120, kRecordTop, kRecordWidth, kRecordHeight}, true);
    cmdUpdate = makeButton(Frame1, QStringLiteral("cmdUpdate"), QStringLiteral("&Update"),
                           QStringLiteral("Update"), windowFont(),
                           {1395, kRecordTop, kRecordWidth, kRecordHeight}, true);
    cmdDelete = makeButton(Frame1, QStringLiteral("cmdDelete"), QStringLiteral("&Delete"),
                           QStringLiteral("Delete"), windowFont(),
                           {2670, kRecordTop, kRecordWidth, kRecordHeight}, true);
    cmdRefresh = makeButton(Frame1, QStringLiteral("cmdRefresh"), QStringLiteral("&Refresh"),
                            QStringLiteral("Refresh"), windowFont(),
                            {3945, kRecordTop, kRecordWidth, kRecordHeight}, true);
    cmdClose = makeButton(Frame1, QStringLiteral("cmdClose"), QStringLiteral("&Close"),
                          QStringLiteral("Close"), windowFont(),
                          {5220, kRecordTop, kRecordWidth, kRecordHeight}, true);
    Frame4 = makeFrame(Frame1, QStringLiteral("Frame4"), windowFont(), {6660, 0, 3195, 735});

    constexpr int kNavigationTop = 180;
    constexpr int kNavigationWidth = 735;
    constexpr int kNavigationHeight = 480;
    cmdFirst = makeButton(Frame4, QStringLiteral("cmdFirst"), QStringLiteral("<<"),
                          QStringLiteral("First"), navigationFont(),
                          {120, kNavigationTop, kNavigationWidth, kNavigationHeight}, false);
    cmdPrevious = makeButton(Frame4, QStringLiteral("cmdPrevious"), QStringLiteral("<"),
                             QStringLiteral("Previous"), navigationFont(),
                             {855, kNavigationTop, kNavigationWidth, kNavigationHeight}, false);
    cmdNext = makeButton(Frame4, QStringLiteral("cmdNext"), QStringLiteral(">"),
                         QStringLiteral("Next"), navigationFont(),
                         {1590, kNavigationTop, kNavigationWidth, kNavigationHeight}, true);
    cmdLast = makeButton(Frame4, QStringLiteral("cmdLast"), QStringLiteral(">>"),
                         QStringLiteral("Last"), navigationFont(),
                         {2325, kNavigationTop, kNavigationWidth, kNavigationHeight}, true);

    cmdSearch = makeButton(Frame2, QStringLiteral("cmdSearch"), QStringLiteral("&Search"),
                           QStringLiteral("Search"), windowFont(), {120, 210, 1035, 435}, false);
    txtSearch = new QLineEdit(Frame2);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setAccessibleName(QStringLiteral("Search text"));
    txtSearch->setMaxLength(std::numeric_limits<int>::max());
    txtSearch->setFont(windowFont());
    place(*txtSearch, {1200, 270, 4095, 315});
    Label2 = makeLabel(Frame2, QStringLiteral("Label2"), QStringLiteral("Search By"), windowFont(),
                       {5400, 330, 885, 195});
    Label2->adjustSize();
    cmbSearchBy = new QComboBox(Frame2);
    cmbSearchBy->setObjectName(QStringLiteral("cmbSearchBy"));
    cmbSearchBy->setAccessibleDescription(QStringLiteral("Search By"));
    cmbSearchBy->setEditable(false);
    cmbSearchBy->setInsertPolicy(QComboBox::NoInsert);
    cmbSearchBy->setFont(windowFont());
    cmbSearchBy->addItems({QStringLiteral("Name"), QStringLiteral("Birthday"),
                           QStringLiteral("E-mail"), QStringLiteral("Joining Date"),
                           QStringLiteral("Mobile"), QStringLiteral("Phone Number")});
    cmbSearchBy->setCurrentIndex(-1);
    place(*cmbSearchBy, {6360, 270, 3375, 315});

    Label3 = makeLabel(Frame3, QStringLiteral("Label3"), QStringLiteral("Status :"), windowFont(),
                       {120, 180, 675, 195});
    Label3->adjustSize();
    lblStatus = makeLabel(Frame3, QStringLiteral("lblStatus"), QString(), windowFont(),
                          {960, 180, 8775, 255});
    lblStatus->setAccessibleDescription(QStringLiteral("Status"));

    // Where frames meet, the one whose controls reach into the shared strip lies on top.
    Frame2->raise();
    Frame1->raise();

    const std::array<QWidget*, 20> tabOrder = {txtFieldWidgets[0],
                                               txtFieldWidgets[1],
                                               txtFieldWidgets[2],
                                               txtFieldWidgets[3],
                                               txtFieldWidgets[4],
                                               txtFieldWidgets[5],
                                               txtFieldWidgets[6],
                                               txtFieldWidgets[7],
                                               cmdAdd,
                                               cmdUpdate,
                                               cmdDelete,
                                               cmdRefresh,
                                               cmdClose,
                                               txtSearch,
                                               cmdSearch,
                                               cmbSearchBy,
                                               cmdPrevious,
                                               cmdNext,
                                               cmdLast,
                                               cmdFirst};
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    // Qt passes a move that a child ignores on to its parent; the window's own hint must
    // come only from moves over the window itself.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_NoMousePropagation);
    auto* immediateKeys = new ImmediateAccessKey(this);
    auto* enterKeys = new EnterPressesButton(this);
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->installEventFilter(immediateKeys);
        button->installEventFilter(enterKeys);
    }
    auto* accessKeys = new AccessKeyFilter(this);
    for (QWidget* control : tabOrder) control->installEventFilter(accessKeys);
    installEventFilter(accessKeys);

    datPrimaryRS.bind(this);
    toolkit::SetPresenter([this] { datPrimaryRS.present(); });
    toolkit::SetMainWindow(this);
}

frmTable1::~frmTable1() {
    toolkit::SetMainWindow(nullptr);
    toolkit::SetPresenter({});
    datPrimaryRS.bind(nullptr);
}

void frmTable1::Load() {
    try {
        intSearchField = 0;
        if (databaseFile.empty())
            setDatabaseName(datPrimaryRS);
        else
            datPrimaryRS.DatabaseName = databaseFile;
        // A list shared on a server is named in the title: several may be open at once.
        const std::string list = Database::titleName(datPrimaryRS.DatabaseName);
        if (!list.empty())
            setWindowTitle(QString::fromUtf8(toolkit::kProgramTitle) + QStringLiteral(" - ") +
                           QString::fromStdString(list));
        toolkit::SetListText(*cmbSearchBy, QStringLiteral("Name"));
    } catch (const std::exception& error) {
        toolkit::MsgBox(QString::fromUtf8(error.what()), toolkit::kCritical,
                        QStringLiteral("Error"));
    }
}

void frmTable1::start() {
    Load();
    show();
    activateWindow();
    toolkit::RunHandler([this] {
        try {
            datPrimaryRS.open();
        } catch (const StoreError& error) {
            toolkit::MsgBox(QString::fromStdString(error.description()));
        }
        txtFields(0).SetFocus();
    });
}

void frmTable1::closeEvent(QCloseEvent* event) {
    // Refused unless the handler clears the flag; on Yes the program ends inside it.
    event->ignore();
    int cancel = 0;
    emit queryUnload(cancel);
    if (cancel == 0) event->accept();
}

void frmTable1::mouseMoveEvent(QMouseEvent* event) {
    // Only moves over the window itself arrive here: no child passes its moves on.
    emit mouseMoved(*event);
}

void frmTable1::showField(int index, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    QWidget* box = txtFieldWidgets.at(static_cast<std::size_t>(index));
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        if (line->text() != shown) line->setText(shown);
        line->setModified(false);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(box)) {
        // The box's own text has lost the value's line ends, so it is not compared.
        auto& stored = storedTexts_.at(static_cast<std::size_t>(index));
        if (multi->document()->isModified() || stored != shown) multi->setPlainText(shown);
        stored = shown;
        multi->document()->setModified(false);
    }
}

std::string frmTable1::fieldText(int index) const {
    const QWidget* box = txtFieldWidgets.at(static_cast<std::size_t>(index));
    if (const auto* line = qobject_cast<const QLineEdit*>(box)) return line->text().toStdString();
    if (const auto* multi = qobject_cast<const QPlainTextEdit*>(box)) {
        const QString& stored = storedTexts_.at(static_cast<std::size_t>(index));
        if (!multi->document()->isModified()) return stored.toStdString();
        return withStoredLineEnds(stored, boxText(multi->document()->toRawText())).toStdString();
    }
    return {};
}

bool frmTable1::fieldEdited(int index) const {
    const QWidget* box = txtFieldWidgets.at(static_cast<std::size_t>(index));
    if (const auto* line = qobject_cast<const QLineEdit*>(box)) return line->isModified();
    if (const auto* multi = qobject_cast<const QPlainTextEdit*>(box))
        return multi->document()->isModified();
    return false;
}

}  // namespace varnolet

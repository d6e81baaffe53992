#include "ui/qt/qt_main_window.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QtEndian>

#include "ui/command_table.h"
#include "ui/layout_table.h"
#include "ui/qt/system_text.h"

namespace {

using layout::ControlId;
using layout::ControlKind;

constexpr int kLevelRole = Qt::UserRole;
constexpr int kIndentPerLevel = 8;

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QFont MakeFont(const layout::FontSpec& style) {
    QFont font;
    QStringList faces;
    for (std::string_view face : style.faces) {
        faces += ToQString(face);
    }
    font.setFamilies(faces);
    font.setPointSizeF(layout::PointSize(style));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setFixedPitch(style.fixedPitch);
    font.setStyleHint(style.fixedPitch ? QFont::TypeWriter : QFont::SansSerif);
    return font;
}

// How far the font's line reaches above its em box, in pixels: the line's ascent less the
// typographic ascent of its OpenType metrics; 0 where the face gives none.
int AscentAboveEmBox(const QFont& font) {
    constexpr qsizetype kTypoAscenderOffset = 68;  // in the OS/2 table, a signed 16-bit value
    const QRawFont face = QRawFont::fromFont(font);
    const QByteArray metrics = face.fontTable("OS/2");
    if (metrics.size() < kTypoAscenderOffset + 2 || face.unitsPerEm() <= 0) {
        return 0;
    }
    const qreal typoAscent = qFromBigEndian<qint16>(metrics.constData() + kTypoAscenderOffset) *
                             face.pixelSize() / face.unitsPerEm();
    return std::max(0, qRound(QFontMetricsF(font).ascent() - typoAscent));
}

// A label in one of the named Japanese faces: its text starts with the face's em box at the top,
// as the named faces draw it, whose line is their em box. Their stand-ins' lines reach higher
// above the em: top-aligned by the line, the title would sit on the data box over its label.
class EmBoxLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) {
            aboveEmBox_ = AscentAboveEmBox(font());
        }
        QLabel::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        style()->drawItemText(&painter, rect().adjusted(0, -aboveEmBox_, 0, 0),
                              static_cast<int>(alignment().toInt()), palette(), isEnabled(), text(),
                              foregroundRole());
    }

private:
    int aboveEmBox_ = AscentAboveEmBox(font());
};

// Dir1 draws each folder indented by its depth, as the classic directory list does.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        shifted.rect.adjust(Indent(index), 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(Indent(index), 0);
    }

private:
    static int Indent(const QModelIndex& index) {
        return index.data(kLevelRole).toInt() * kIndentPerLevel;
    }
};

QWidget* CreateControl(const layout::ControlLayout& row, QWidget* parent) {
    const QString text = ToQString(row.text);
    const bool centred = row.alignment == layout::TextAlignment::Center;
    switch (row.kind) {
        case ControlKind::Label: {
            QLabel* label = row.font ? new EmBoxLabel(text, parent) : new QLabel(text, parent);
            // Top-aligned, so that a caption stays readable above the box that overlaps it.
            label->setAlignment(Qt::AlignTop | (centred ? Qt::AlignHCenter : Qt::AlignLeft));
            label->setMargin(0);
            label->setIndent(0);
            return label;
        }
        case ControlKind::TextBox: {
            auto* box = new QLineEdit(text, parent);
            box->setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
            return box;
        }
        case ControlKind::MultiLineTextBox: {
            auto* box = new QPlainTextEdit(text, parent);
            box->setTabChangesFocus(true);
            return box;
        }
        case ControlKind::ComboBox: {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            // The text is read as typed: no entry is completed into it.
            box->setCompleter(nullptr);
            box->setEditText(text);
            return box;
        }
        case ControlKind::PushButton:
            return new QPushButton(text, parent);
        case ControlKind::DriveList:
            return new QComboBox(parent);
        case ControlKind::DirectoryList: {
            auto* list = new QListWidget(parent);
            list->setItemDelegate(new IndentDelegate(list));
            return list;
        }
        case ControlKind::FileList:
            return new QListWidget(parent);
    }
    return nullptr;
}

}  // namespace

QtMainWindow::QtMainWindow(DriverChannel& channel, Host& host, QStringList drives)
    : navigator_(folderReader_, host), window_(channel, host, *this, *this) {
    ConnectEvents(BuildControls());

    std::vector<std::string> roots;
    for (const QString& drive : drives) {
        roots.push_back(ToUtf8(drive));
    }
    navigator_.Start(std::move(roots), ToUtf8(QDir::toNativeSeparators(QDir::currentPath())));
    const QSignalBlocker blocker(driveList_);
    for (const std::string& drive : navigator_.Drives()) {
        driveList_->addItem(ToQString(drive));
    }
    DrawFolderLists();
    DrawCurrentFolder();
}

QtMainWindow::~QtMainWindow() = default;

QtMainWindow::Controls QtMainWindow::BuildControls() {
    const layout::WindowLayout& windowLayout = layout::Window();
    const double dpi = logicalDpiY();
    setWindowTitle(ToQString(windowLayout.caption));
    setFixedSize(layout::TwipsToPixels(windowLayout.clientWidth, dpi),
                 layout::TwipsToPixels(windowLayout.clientHeight, dpi));

    Controls controls{};
    for (const layout::ControlLayout& row : layout::Controls()) {
        QWidget* control = CreateControl(row, this);
        control->setObjectName(ToQString(row.name));
        const layout::PixelRect r = layout::ToPixels(row.bounds, dpi);
        control->setGeometry(r.left, r.top, r.width, r.height);
        if (row.font) {
            control->setFont(MakeFont(*row.font));
        }
        if (row.kind == ControlKind::Label) {
            // Labels lie beneath every other control.
            control->lower();
        }
        controls[static_cast<std::size_t>(row.id)] = control;
    }

    QWidget* previous = nullptr;
    for (ControlId id : layout::TabOrder()) {
        QWidget* control = controls[static_cast<std::size_t>(id)];
        if ((control->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        if (previous != nullptr) {
            setTabOrder(previous, control);
        } else {
            control->setFocus();  // the first in the tab order has the focus when the window opens
        }
        previous = control;
    }

    const auto control = [&](ControlId id) { return controls[static_cast<std::size_t>(id)]; };
    dataBox_ = qobject_cast<QPlainTextEdit*>(control(ControlId::Text_BrdDat));
    statusBox_ = qobject_cast<QLineEdit*>(control(ControlId::Text_Stat));
    blockNumberBox_ = qobject_cast<QComboBox*>(control(ControlId::Combo_BlkNum));
    driveList_ = qobject_cast<QComboBox*>(control(ControlId::Drive1));
    directoryList_ = qobject_cast<QListWidget*>(control(ControlId::Dir1));
    fileList_ = qobject_cast<QListWidget*>(control(ControlId::File1));
    return controls;
}

void QtMainWindow::ConnectEvents(const Controls& controls) {
    for (const layout::ControlLayout& row : layout::Controls()) {
        const CommandRow* command = CommandOfControl(row.id);
        if (command == nullptr) {
            continue;
        }
        const WindowHandler handler = command->handler;
        QWidget* control = controls[static_cast<std::size_t>(row.id)];
        const auto call = [this, handler] { (window_.*handler)(); };
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            connect(button, &QPushButton::clicked, this, call);
        } else if (auto* list = qobject_cast<QListWidget*>(control)) {
            // A file counts as clicked when the user selects it, by mouse or by keyboard.
            connect(list, &QListWidget::itemSelectionChanged, this, [list, call] {
                if (!list->selectedItems().isEmpty()) {
                    call();
                }
            });
        }
    }
    connect(driveList_, &QComboBox::currentIndexChanged, this,
            [this](int index) { DriveChanged(index); });
    connect(directoryList_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { DirectoryOpened(directoryList_->row(item)); });
}

void QtMainWindow::Load() {
    window_.Load();
}

void QtMainWindow::DriveChanged(int index) {
    if (index >= 0 && navigator_.ChooseDrive(static_cast<std::size_t>(index))) {
        DrawFolderLists();
    }
    DrawCurrentFolder();
}

void QtMainWindow::DirectoryOpened(int row) {
    if (row >= 0 && navigator_.OpenDirectory(static_cast<std::size_t>(row))) {
        DrawFolderLists();
    }
    DrawCurrentFolder();
}

void QtMainWindow::DrawFolderLists() {
    const QSignalBlocker directoryBlocker(directoryList_);
    directoryList_->clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (const DirectoryRow& row : navigator_.Directories()) {
        auto* item = new QListWidgetItem(row.open ? openIcon : closedIcon, ToQString(row.name),
                                         directoryList_);
        item->setData(kLevelRole, static_cast<int>(row.level));
    }

    const QSignalBlocker fileBlocker(fileList_);
    fileList_->clear();
    for (const std::string& name : navigator_.Files()) {
        fileList_->addItem(ToQString(name));
    }
}

void QtMainWindow::DrawCurrentFolder() {
    const QSignalBlocker driveBlocker(driveList_);
    const std::optional<std::size_t> drive = navigator_.CurrentDrive();
    driveList_->setCurrentIndex(drive ? static_cast<int>(*drive) : -1);
    if (!navigator_.Directories().empty()) {
        const QSignalBlocker directoryBlocker(directoryList_);
        directoryList_->setCurrentRow(static_cast<int>(navigator_.CurrentRow()));
    }
}

void QtMainWindow::AddBlockNumberEntry(std::string_view entry) {
    blockNumberBox_->addItem(ToQString(entry));
}

void QtMainWindow::SetBlockNumberText(std::string_view text) {
    blockNumberBox_->setEditText(ToQString(text));
}

std::string_view QtMainWindow::GetBlockNumberText(std::span<char> buffer) {
    return ToSystemText(blockNumberBox_->currentText(), buffer);
}

std::string QtMainWindow::SelectedFileName() {
    const QList<QListWidgetItem*> selected = fileList_->selectedItems();
    return selected.isEmpty() ? std::string() : ToUtf8(selected.first()->text());
}

std::string QtMainWindow::FileListPath() {
    return navigator_.CurrentFolder();
}

void QtMainWindow::SetText(TextBox box, std::string_view text) {
    if (box == TextBox::Text_Stat) {
        statusBox_->setText(FromSystemText(text));
    } else {
        dataBox_->setPlainText(FromSystemText(text));
    }
}

std::string_view QtMainWindow::GetText(TextBox box, std::span<char> buffer) {
    return ToSystemText(box == TextBox::Text_Stat ? statusBox_->text() : dataBox_->toPlainText(),
                        buffer);
}

void QtMainWindow::Repaint(TextBox box) {
    if (box == TextBox::Text_Stat) {
        statusBox_->repaint();
    } else {
        dataBox_->viewport()->repaint();
    }
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
    if (!unloaded_) {
        unloaded_ = true;
        window_.Unload();
    }
    event->accept();
}

#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <QStringList>
#include <QWidget>

#include "board/driver_channel.h"
#include "issp/text_panel.h"
#include "platform/host.h"
#include "ui/folder_navigator.h"
#include "ui/layout_table.h"
#include "ui/main_window.h"
#include "ui/qt/folder_lists.h"
#include "ui/window_view.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

// The main window in Qt Widgets: renders the layout table (each control's object name is its
// name there), forwards the events to MainWindow and draws the drive, directory and file lists
// that the folder navigator holds.
class QtMainWindow : public QWidget, public WindowView, public TextPanel {
public:
    // `drives`: the roots Drive1 offers, native and each ending with its separator. The lists
    // start on the drive and folder of the process's current directory.
    QtMainWindow(DriverChannel& channel, Host& host, QStringList drives = MachineDrives());
    ~QtMainWindow() override;

    // The window's Load: the start-up sequence, run before the window is shown.
    void Load();
    const MainWindow& Window() const { return window_; }

    void AddBlockNumberEntry(std::string_view entry) override;
    void SetBlockNumberText(std::string_view text) override;
    std::string_view GetBlockNumberText(std::span<char> buffer) override;
    std::string SelectedFileName() override;
    std::string FileListPath() override;

    void SetText(TextBox box, std::string_view text) override;
    std::string_view GetText(TextBox box, std::span<char> buffer) override;
    void Repaint(TextBox box) override;

protected:
    // The user closed the window: the window's Unload, once.
    void closeEvent(QCloseEvent* event) override;

private:
    using Controls = std::array<QWidget*, layout::kControlCount>;
    // Creates every control of the layout table, in ControlId order.
    Controls BuildControls();
    // Binds the controls' handled events to MainWindow.
    void ConnectEvents(const Controls& controls);
    // Drive1 chose the entry `index`.
    void DriveChanged(int index);
    // The entry `row` of Dir1 was opened.
    void DirectoryOpened(int row);
    // Fills Dir1 and File1 with the navigator's lists.
    void DrawFolderLists();
    // Highlights the navigator's drive in Drive1 and its current folder in Dir1.
    void DrawCurrentFolder();

    FilesystemFolderReader folderReader_;
    FolderNavigator navigator_;

    QPlainTextEdit* dataBox_ = nullptr;
    QLineEdit* statusBox_ = nullptr;
    QComboBox* blockNumberBox_ = nullptr;
    QComboBox* driveList_ = nullptr;
    QListWidget* directoryList_ = nullptr;
    QListWidget* fileList_ = nullptr;

    MainWindow window_;
    bool unloaded_ = false;
};

// The drives and the folder reader behind the drive, directory and file lists, and the text
// conversions of the text boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "ui/qt/folder_lists.h"
#include "ui/qt/system_text.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
}

TEST(FolderListsTest, MachineDrivesHoldTheRootAndTheCurrentDirectory) {
    const QStringList drives = MachineDrives();
    ASSERT_FALSE(drives.isEmpty());
    for (const QString& drive : drives) {
        EXPECT_TRUE(drive.endsWith(QDir::separator())) << drive.toStdString();
    }
    const QString current = QDir::toNativeSeparators(QDir::currentPath()) + QDir::separator();
    EXPECT_TRUE(std::any_of(drives.begin(), drives.end(),
                            [&](const QString& drive) { return current.startsWith(drive); }));
#ifndef _WIN32
    EXPECT_TRUE(drives.contains("/"));
#endif
}

TEST(FolderListsTest, ReadFolderSortsSubdirectoriesAndFilesApart) {
    QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    for (const char* name : {"b", "A", "c.d"}) {
        fs::create_directory(root / name);
    }
    for (const char* name : {"z.hex", "Y.hex", ".x", "a"}) {
        std::ofstream(root / name) << name;
    }
    fs::create_symlink(root / "A", root / "link-to-A");
    FilesystemFolderReader reader;
    const std::optional<FolderEntries> contents = reader.ReadFolder(folder.path().toStdString());
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->subdirectories, Names({"A", "b", "c.d", "link-to-A"}));
    EXPECT_EQ(contents->files, Names({".x", "a", "Y.hex", "z.hex"}));

    const std::optional<FolderEntries> empty =
        reader.ReadFolder(folder.filePath("A").toStdString());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->subdirectories.empty() && empty->files.empty());
}

TEST(FolderListsTest, AFolderThatCannotBeReadGivesNothing) {
    QTemporaryDir folder;
    std::ofstream(folder.filePath("file").toStdString()) << "x";
    FilesystemFolderReader reader;
    EXPECT_FALSE(reader.ReadFolder(folder.filePath("missing").toStdString()).has_value());
    EXPECT_FALSE(reader.ReadFolder(folder.filePath("file").toStdString()).has_value());
}

TEST(SystemTextTest, TextsComeBackAsTheSystemWroteThem) {
    const std::string texts[] = {
        "",
        "--",
        "ChipID = 0A",
        "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n0010 10 11 \r\n",
        "line\r\n\r\nERR Adrs=05: 30(MEM) / FF(PSoC)",
        "ファイル\r\n",
    };
    for (const std::string& text : texts) {
        std::array<char, 256> buffer{};
        EXPECT_EQ(ToSystemText(FromSystemText(text), buffer), text);
        EXPECT_FALSE(FromSystemText(text).contains('\r'));
    }
}

TEST(SystemTextTest, ACutNeverSplitsACharacter) {
    const std::string text = "ID:エラー";  // 3 ASCII bytes, then 3 bytes per character
    const struct {
        std::size_t room;
        std::string kept;
    } cases[] = {{0, ""},      {3, "ID:"},   {4, "ID:"}, {5, "ID:"},
                 {6, "ID:エ"}, {8, "ID:エ"}, {12, text}, {40, text}};
    for (const auto& c : cases) {
        std::array<char, 40> buffer{};
        EXPECT_EQ(ToSystemText(FromSystemText(text), std::span(buffer.data(), c.room)), c.kept)
            << c.room;
    }
    std::array<char, 5> small{};
    EXPECT_EQ(ToSystemText(FromSystemText("a\r\nb"), small), "a\r\nb");
    std::array<char, 2> tight{};
    EXPECT_EQ(ToSystemText(FromSystemText("a\r\nb"), tight), "a\r");
}

}  // namespace

// Paths and listings behind the drive, directory and file lists, and the text conversions of the
// text boxes.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <QDir>
#include <QTemporaryDir>

#include "ui/qt/folder_lists.h"
#include "ui/qt/system_text.h"

namespace {

namespace fs = std::filesystem;

QString Native(const char* path) {
    return QDir::toNativeSeparators(QString::fromUtf8(path));
}

TEST(FolderListsTest, DriveHoldingIsTheLongestRootLeadingThere) {
    const QStringList drives{Native("/"), Native("/mnt/"), Native("/mnt/usb/")};
    const struct {
        const char* path;
        const char* drive;
    } cases[] = {
        {"/home/me", "/"},
        {"/mnt", "/mnt/"},
        {"/mnt/", "/mnt/"},
        {"/mnt/data/x", "/mnt/"},
        {"/mnt/usb", "/mnt/usb/"},
        {"/mnt/usbstick", "/mnt/"},
        {"/mnt/usb/a/b", "/mnt/usb/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriveHolding(Native(c.path), drives), Native(c.drive)) << c.path;
    }
    EXPECT_EQ(DriveHolding(Native("/mnt/x"), {Native("/media/")}), QString());
}

TEST(FolderListsTest, ListedPathsEndInASeparatorOnlyAtTheRoot) {
    const struct {
        const char* path;
        const char* drive;
        const char* listed;
    } cases[] = {
        {"/", "/", "/"},
        {"/mnt/usb", "/mnt/usb/", "/mnt/usb/"},
        {"/mnt/usb/", "/mnt/usb/", "/mnt/usb/"},
        {"/mnt/usb/a", "/mnt/usb/", "/mnt/usb/a"},
        {"/mnt/usb/a/", "/mnt/usb/", "/mnt/usb/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListedPath(Native(c.path), Native(c.drive)), Native(c.listed)) << c.path;
    }
}

TEST(FolderListsTest, ChildPathsAndChainsUseOneSeparator) {
    EXPECT_EQ(ChildPath(Native("/"), "etc"), Native("/etc"));
    EXPECT_EQ(ChildPath(Native("/etc"), "apt"), Native("/etc/apt"));
    EXPECT_EQ(PathChain(Native("/"), Native("/")), QStringList{Native("/")});
    EXPECT_EQ(PathChain(Native("/mnt/usb/"), Native("/mnt/usb/a/b")),
              QStringList({Native("/mnt/usb/"), Native("/mnt/usb/a"), Native("/mnt/usb/a/b")}));
}

TEST(FolderListsTest, MachineDrivesHoldTheRootAndTheCurrentDirectory) {
    const QStringList drives = MachineDrives();
    ASSERT_FALSE(drives.isEmpty());
    for (const QString& drive : drives) {
        EXPECT_TRUE(drive.endsWith(QDir::separator())) << drive.toStdString();
    }
    EXPECT_FALSE(DriveHolding(QDir::toNativeSeparators(QDir::currentPath()), drives).isEmpty());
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
    const std::optional<FolderContents> contents = ReadFolder(folder.path());
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->subdirectories, QStringList({"A", "b", "c.d", "link-to-A"}));
    EXPECT_EQ(contents->files, QStringList({".x", "a", "Y.hex", "z.hex"}));

    const std::optional<FolderContents> empty = ReadFolder(folder.filePath("A"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->subdirectories.isEmpty() && empty->files.isEmpty());
}

TEST(FolderListsTest, AFolderThatCannotBeReadGivesNothing) {
    QTemporaryDir folder;
    std::ofstream(folder.filePath("file").toStdString()) << "x";
    EXPECT_FALSE(ReadFolder(folder.filePath("missing")).has_value());
    EXPECT_FALSE(ReadFolder(folder.filePath("file")).has_value());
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

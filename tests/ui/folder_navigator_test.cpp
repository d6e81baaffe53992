// The folder navigator behind Drive1, Dir1 and File1, on a folder tree held in memory: where the
// lists start, the last folder of each drive, the way back to a drive's root, and what stays
// when a folder cannot be read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "support/recording_host.h"
#include "ui/folder_navigator.h"

namespace {

using testing::ElementsAreArray;

constexpr PathStyle kUnix{'/', false};
constexpr PathStyle kWindows{'\\', true};

// Folders by path, as a reader of the platform spells them; anything else cannot be read.
class TreeReader : public FolderReader {
public:
    std::optional<FolderEntries> ReadFolder(const std::string& folder) override {
        reads.push_back(folder);
        const auto found = folders.find(folder);
        if (found == folders.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    std::map<std::string, FolderEntries> folders;
    std::vector<std::string> reads;
};

// A tree on two Unix drives, "/" and "/mnt/usb/", with "/mnt/" mounted between them:
//   /  home/ me/ hex/ a.hex     /mnt/usb/  hex/ b.hex
//           me/ notes.txt                  usb.txt
std::map<std::string, FolderEntries> UnixTree() {
    return {
        {"/", {{"home", "mnt"}, {"vmlinuz"}}},  {"/home", {{"me"}, {}}},
        {"/home/me", {{"hex"}, {"notes.txt"}}}, {"/home/me/hex", {{}, {"a.hex"}}},
        {"/mnt/", {{"usb", "usbstick"}, {}}},   {"/mnt/usbstick", {{}, {"s.txt"}}},
        {"/mnt/usb/", {{"hex"}, {"usb.txt"}}},  {"/mnt/usb/hex", {{}, {"b.hex"}}},
    };
}

// Two Windows drives; E: is a drive whose root holds nothing.
std::map<std::string, FolderEntries> WindowsTree() {
    return {
        {"C:\\", {{"Work"}, {"boot.ini"}}}, {"c:\\Work", {{"hex"}, {}}},
        {"C:\\Work", {{"hex"}, {}}},        {"c:\\Work\\hex", {{}, {"p.hex"}}},
        {"D:\\", {{}, {"d.hex"}}},          {"E:\\", {}},
    };
}

// A path as the platform compares it: Windows ignores the case of its letters.
std::string Spelled(std::string path, PathStyle style) {
    if (style.caseFolded) {
        for (char& c : path) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return path;
}

enum class Do {
    kChooseDrive,  // Drive1 chooses the entry `text`
    kOpen,         // Dir1's entry named `text` is opened
    kRemove,       // the folder `text` goes (deleted, or no longer permitted)
};

struct Step {
    Do what;
    std::string text;
};

struct NavigatorCase {
    const char* name;
    PathStyle style = kUnix;
    std::vector<std::string> drives = {"/", "/mnt/", "/mnt/usb/"};
    std::string start = {};
    std::vector<Step> steps = {};
    // The lists afterwards.
    std::string drive = {};                    // Drive1's entry; empty: none
    std::string folder = {};                   // File1's folder
    std::vector<std::string> way = {};         // Dir1's entries down to the current folder
    std::vector<std::string> subfolders = {};  // Dir1's entries below it
    std::vector<std::string> files = {};
    std::vector<std::string> unreadable = {};  // the paths the messages named, in order
};

void PrintTo(const NavigatorCase& c, std::ostream* os) {
    *os << c.name;
}

const NavigatorCase kCases[] = {
    {.name = "StartsOnTheCurrentFolderOfItsDrive",
     .start = "/home/me",
     .drive = "/",
     .folder = "/home/me",
     .way = {"/", "home", "me"},
     .subfolders = {"hex"},
     .files = {"notes.txt"}},
    {.name = "StartsOnTheLongestRootThatLeadsThere",
     .start = "/mnt/usb/hex",
     .drive = "/mnt/usb/",
     .folder = "/mnt/usb/hex",
     .way = {"/mnt/usb/", "hex"},
     .files = {"b.hex"}},
    {.name = "AFolderNamedLikeAMountIsNotOnIt",
     .start = "/mnt/usbstick",
     .drive = "/mnt/",
     .folder = "/mnt/usbstick",
     .way = {"/mnt/", "usbstick"},
     .files = {"s.txt"}},
    {.name = "ARootIsListedWithItsSeparatorAnyOtherFolderWithout",
     .start = "/mnt/usb",
     .steps = {{Do::kOpen, "hex"}},
     .drive = "/mnt/usb/",
     .folder = "/mnt/usb/hex",
     .way = {"/mnt/usb/", "hex"},
     .files = {"b.hex"}},
    {.name = "StartOnNoDriveGoesToTheFirstRoot",
     .drives = {"/mnt/usb/"},
     .start = "/home/me",
     .drive = "/mnt/usb/",
     .folder = "/mnt/usb/",
     .way = {"/mnt/usb/"},
     .subfolders = {"hex"},
     .files = {"usb.txt"}},
    {.name = "StartInAFolderThatCannotBeReadGoesQuietlyToItsRoot",
     .start = "/home/gone",
     .drive = "/",
     .folder = "/",
     .way = {"/"},
     .subfolders = {"home", "mnt"},
     .files = {"vmlinuz"}},
    {.name = "NoDriveLeavesTheListsEmpty", .drives = {}, .start = "/home/me"},
    {.name = "OpeningAFolderOnTheWayGoesBackUp",
     .start = "/home/me/hex",
     .steps = {{Do::kOpen, "home"}},
     .drive = "/",
     .folder = "/home",
     .way = {"/", "home"},
     .subfolders = {"me"}},
    {.name = "AnotherDriveStartsAtItsRootAndTheFirstKeepsItsLastFolder",
     .start = "/home",
     .steps = {{Do::kOpen, "me"},
               {Do::kChooseDrive, "/mnt/usb/"},
               {Do::kOpen, "hex"},
               {Do::kChooseDrive, "/"}},
     .drive = "/",
     .folder = "/home/me",
     .way = {"/", "home", "me"},
     .subfolders = {"hex"},
     .files = {"notes.txt"}},
    {.name = "TheSecondDriveKeepsItsLastFolderToo",
     .start = "/home",
     .steps = {{Do::kChooseDrive, "/mnt/usb/"},
               {Do::kOpen, "hex"},
               {Do::kChooseDrive, "/"},
               {Do::kChooseDrive, "/mnt/usb/"}},
     .drive = "/mnt/usb/",
     .folder = "/mnt/usb/hex",
     .way = {"/mnt/usb/", "hex"},
     .files = {"b.hex"}},
    {.name = "ALastFolderThatHasGoneGivesWayQuietlyToItsRoot",
     .start = "/home/me",
     .steps = {{Do::kChooseDrive, "/mnt/usb/"}, {Do::kRemove, "/home/me"}, {Do::kChooseDrive, "/"}},
     .drive = "/",
     .folder = "/",
     .way = {"/"},
     .subfolders = {"home", "mnt"},
     .files = {"vmlinuz"}},
    {.name = "ADriveThatCannotBeReadIsNamedAndTheListsStay",
     .start = "/home/me",
     .steps = {{Do::kRemove, "/mnt/usb/"}, {Do::kChooseDrive, "/mnt/usb/"}},
     .drive = "/",
     .folder = "/home/me",
     .way = {"/", "home", "me"},
     .subfolders = {"hex"},
     .files = {"notes.txt"},
     .unreadable = {"/mnt/usb/"}},
    // The folder that could not be opened is not the current one: the current row stays on
    // the folder the lists show.
    {.name = "AFolderThatCannotBeReadIsNamedAndTheCurrentFolderStays",
     .start = "/home",
     .steps = {{Do::kRemove, "/home/me"}, {Do::kOpen, "me"}},
     .drive = "/",
     .folder = "/home",
     .way = {"/", "home"},
     .subfolders = {"me"},
     .unreadable = {"/home/me"}},
    {.name = "WindowsDriveLettersMatchInEitherCase",
     .style = kWindows,
     .drives = {"C:\\", "D:\\", "E:\\"},
     .start = "c:\\Work\\hex",
     .drive = "C:\\",
     .folder = "c:\\Work\\hex",
     .way = {"C:\\", "Work", "hex"},
     .files = {"p.hex"}},
    {.name = "WindowsRootsKeepTheirBackslash",
     .style = kWindows,
     .drives = {"C:\\", "D:\\", "E:\\"},
     .start = "C:\\Work\\",
     .steps = {{Do::kChooseDrive, "D:\\"}},
     .drive = "D:\\",
     .folder = "D:\\",
     .way = {"D:\\"},
     .files = {"d.hex"}},
    {.name = "AnEmptyDriveIsShownEmptyNotUnreadable",
     .style = kWindows,
     .drives = {"C:\\", "D:\\", "E:\\"},
     .start = "C:\\Work",
     .steps = {{Do::kChooseDrive, "E:\\"}},
     .drive = "E:\\",
     .folder = "E:\\",
     .way = {"E:\\"}},
};

class FolderNavigatorTest : public testing::TestWithParam<NavigatorCase> {};

TEST_P(FolderNavigatorTest, ListsShowTheFolderThatIsCurrent) {
    const NavigatorCase& c = GetParam();
    TreeReader reader;
    reader.folders = c.style.separator == '/' ? UnixTree() : WindowsTree();
    RecordingHost host;
    FolderNavigator navigator(reader, host, c.style);
    navigator.Start(c.drives, c.start);
    for (const Step& step : c.steps) {
        switch (step.what) {
            case Do::kChooseDrive: {
                const auto& drives = navigator.Drives();
                const auto index = std::find(drives.begin(), drives.end(), step.text);
                ASSERT_NE(index, drives.end()) << step.text;
                navigator.ChooseDrive(static_cast<std::size_t>(index - drives.begin()));
                break;
            }
            case Do::kOpen: {
                const auto& rows = navigator.Directories();
                const auto row = std::find_if(rows.begin(), rows.end(), [&](const DirectoryRow& r) {
                    return r.name == step.text;
                });
                ASSERT_NE(row, rows.end()) << step.text;
                navigator.OpenDirectory(static_cast<std::size_t>(row - rows.begin()));
                break;
            }
            case Do::kRemove:
                ASSERT_EQ(reader.folders.erase(step.text), 1u) << step.text;
                break;
        }
    }

    EXPECT_EQ(navigator.Drives(), c.drives);
    EXPECT_EQ(navigator.CurrentDrive() ? navigator.Drives()[*navigator.CurrentDrive()] : "",
              c.drive);
    EXPECT_EQ(navigator.CurrentFolder(), c.folder);
    std::vector<std::string> way;
    std::vector<std::string> subfolders;
    for (std::size_t i = 0; i < navigator.Directories().size(); ++i) {
        const DirectoryRow& row = navigator.Directories()[i];
        (row.open ? way : subfolders).push_back(row.name);
        // The way down has one level per folder; the subfolders sit one level below its end.
        EXPECT_EQ(row.level, row.open ? i : c.way.size() - 1 + 1) << row.name;
        if (!row.open) {
            EXPECT_EQ(row.path, ChildPath(c.folder, row.name, c.style));
        }
    }
    EXPECT_THAT(way, ElementsAreArray(c.way));
    EXPECT_THAT(subfolders, ElementsAreArray(c.subfolders));
    EXPECT_THAT(navigator.Files(), ElementsAreArray(c.files));
    if (!c.way.empty()) {
        // The highlighted entry is the current folder, whatever was tried last.
        ASSERT_EQ(navigator.CurrentRow(), c.way.size() - 1);
        EXPECT_EQ(Spelled(navigator.Directories()[navigator.CurrentRow()].path, c.style),
                  Spelled(c.folder, c.style));
    }
    std::vector<RecordingHost::Message> expected;
    for (const std::string& path : c.unreadable) {
        expected.push_back({std::string(messages::kCannotReadFolder) + "\r\n" + path,
                            std::string(messages::kAppCaption)});
    }
    EXPECT_EQ(host.messages, expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, FolderNavigatorTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NavigatorCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(FolderNavigatorTest, PathsAreJoinedAndSplitWithOneSeparator) {
    const struct {
        PathStyle style;
        const char* folder;
        const char* name;
        const char* joined;
    } joins[] = {
        {kUnix, "/", "etc", "/etc"},
        {kUnix, "/etc", "apt", "/etc/apt"},
        {kUnix, "/mnt/usb/", "a.hex", "/mnt/usb/a.hex"},
        {kWindows, "C:\\", "a.hex", "C:\\a.hex"},
        {kWindows, "C:\\Work", "a.hex", "C:\\Work\\a.hex"},
        {kWindows, "C:/Work/", "a.hex", "C:/Work/a.hex"},
    };
    for (const auto& j : joins) {
        EXPECT_EQ(ChildPath(j.folder, j.name, j.style), j.joined);
    }
    EXPECT_THAT(PathChain("/", "/", kUnix), ElementsAreArray({"/"}));
    EXPECT_THAT(PathChain("/mnt/usb/", "/mnt/usb/a/b", kUnix),
                ElementsAreArray({"/mnt/usb/", "/mnt/usb/a", "/mnt/usb/a/b"}));
    EXPECT_THAT(PathChain("C:\\", "c:\\Work\\\\hex", kWindows),
                ElementsAreArray({"C:\\", "C:\\Work", "C:\\Work\\hex"}));
}

}  // namespace

#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

// The drive, directory and file lists (Drive1, Dir1, File1) without a toolkit: which folder is
// current, the last folder of every drive, the way back to a drive's root, and the lists as
// they stay when a folder cannot be read. A shell reads the folders and draws what this holds.
//
// Paths are UTF-8 in the platform's spelling. A drive's root ends with its separator ("C:\",
// "/", "/mnt/usb/"); every other folder's path does not ("C:\work", "/mnt/usb/hex").

struct PathStyle {
    char separator;
    bool caseFolded;  // two spellings that differ only in case name the same folder
};
#ifdef _WIN32
inline constexpr PathStyle kNativePaths{'\\', true};
#else
inline constexpr PathStyle kNativePaths{'/', false};
#endif

// `folder` and `name` joined by exactly one separator: a root already ends with one.
std::string ChildPath(std::string_view folder, std::string_view name,
                      PathStyle style = kNativePaths);

// The folders from `root` down to `path`, `root` first and `path` last; `path` lies on `root`.
std::vector<std::string> PathChain(std::string_view root, std::string_view path,
                                   PathStyle style = kNativePaths);

struct FolderEntries {
    std::vector<std::string> subdirectories;  // names, in the order Dir1 shows them
    std::vector<std::string> files;           // names, in the order File1 shows them
};

// How a shell reads a folder (std::filesystem, FindFirstFileExW, ...).
class FolderReader {
public:
    virtual ~FolderReader() = default;
    // The folder's entries; nothing when it cannot be read (missing, not permitted, a file).
    virtual std::optional<FolderEntries> ReadFolder(const std::string& folder) = 0;
};

// One entry of Dir1.
struct DirectoryRow {
    std::string name;   // as shown: the root's whole path, any other folder's own name
    std::string path;   // the folder it opens
    std::size_t level;  // its depth below the root, for the indent
    bool open;          // on the way down to the current folder (the rest are its subfolders)
};

class FolderNavigator {
public:
    // Messages naming a folder that cannot be read go to `host`.
    FolderNavigator(FolderReader& reader, Host& host, PathStyle style = kNativePaths);

    // Drive1's entries (roots) and the folder the lists start on: the one given when a drive
    // holds it, else the first drive's root; the drive's root when the folder cannot be read.
    // Nothing is reported at the start.
    void Start(std::vector<std::string> drives, std::string_view folder);
    // Drive1 chose `index`: its last folder, or its root (the first time, or when that folder
    // cannot be read any more). When neither can be read, a message names the drive and the
    // lists stay on the drive they show. True when the lists were read anew.
    bool ChooseDrive(std::size_t index);
    // The entry `row` of Dir1 was opened. When its folder cannot be read, a message names it
    // and the lists stay on the current folder. True when the lists were read anew.
    bool OpenDirectory(std::size_t row);

    const std::vector<std::string>& Drives() const { return drives_; }
    // The drive whose folder the lists show; none when there is no drive.
    std::optional<std::size_t> CurrentDrive() const { return driveIndex_; }
    // File1's folder; empty when there is no drive.
    const std::string& CurrentFolder() const { return folder_; }
    const std::vector<DirectoryRow>& Directories() const { return directories_; }
    // The entry of Dir1 that is the current folder, which Dir1 highlights.
    std::size_t CurrentRow() const { return currentRow_; }
    const std::vector<std::string>& Files() const { return files_; }

private:
    // Makes `folder` the current one. False, with everything as it was, when it cannot be read;
    // `report` then names it in a message.
    bool ShowFolder(std::string_view folder, bool report);
    // The drive in Drives() that holds `path` (the longest root that leads to it); empty when
    // none does.
    std::string DriveHolding(std::string_view path) const;
    void ReportUnreadable(std::string_view path);

    FolderReader& reader_;
    Host& host_;
    PathStyle style_;
    std::vector<std::string> drives_;
    std::optional<std::size_t> driveIndex_;
    std::map<std::string, std::string> lastFolderOfDrive_;
    std::string folder_;
    std::vector<DirectoryRow> directories_;
    std::size_t currentRow_ = 0;
    std::vector<std::string> files_;
};

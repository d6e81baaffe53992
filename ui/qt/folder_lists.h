#pragma once

#include <optional>
#include <string>

#include <QStringList>

#include "ui/folder_navigator.h"

// The Qt window's side of the drive, directory and file lists: the machine's drives and the reader
// of a folder. Paths are native (backslashes on Windows); a drive's root path ends with its
// separator.

// The machine's drives: the drive letters on Windows, the mounted volumes' root paths elsewhere.
QStringList MachineDrives();

// Reads a folder with std::filesystem: subdirectories and every other entry apart, each sorted
// as a directory listing is read (case folded first, then exact).
class FilesystemFolderReader : public FolderReader {
public:
    std::optional<FolderEntries> ReadFolder(const std::string& folder) override;
};

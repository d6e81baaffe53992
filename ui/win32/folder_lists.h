#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/folder_navigator.h"

// The Win32 window's side of the drive and directory lists. A drive's root path ends with its
// backslash ("C:\").

// The root of a drive-list entry as CB_DIR writes it ("[-c-]" gives "C:\"); empty for any
// other text.
std::wstring DriveRootOfEntry(std::wstring_view entry);

// Reads a folder's subdirectories with FindFirstFileExW, sorted with case folded. The files are
// left out: File1 lists them itself (LB_DIR). An empty drive root, which has no "." entries and
// so matches nothing, is read as empty.
class FindFileFolderReader : public FolderReader {
public:
    std::optional<FolderEntries> ReadFolder(const std::string& folder) override;
};

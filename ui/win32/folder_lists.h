#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the drive and directory lists work with. A drive's root path ends with its backslash
// ("C:\"); every other folder's path does not ("C:\work").

// The root of a drive-list entry as CB_DIR writes it ("[-c-]" gives "C:\"); empty for any
// other text.
std::wstring DriveRootOfEntry(std::wstring_view entry);

// The drive root that `path` lies on ("C:\" for "c:\work"); empty when it starts with none.
std::wstring DriveRootOf(std::wstring_view path);

// `path` without a trailing backslash, unless it is a root.
std::wstring FolderPath(std::wstring path);

// `folder` and `name` joined by exactly one backslash.
std::wstring ChildPath(std::wstring_view folder, std::wstring_view name);

// The folders from `root` down to `path`, `root` first and `path` last; `path` lies on `root`.
std::vector<std::wstring> PathChain(const std::wstring& root, const std::wstring& path);

// The names of the folder's subdirectories, sorted with case folded; nothing
// when the folder cannot be read.
std::optional<std::vector<std::wstring>> ReadSubdirectories(const std::wstring& folder);

#include "ui/win32/folder_lists.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "ui/win32/wide_text.h"

namespace {

constexpr wchar_t kSeparator = L'\\';

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

std::wstring RootOfLetter(wchar_t letter) {
    return {static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(letter))), L':',
            kSeparator};
}

bool IsDotEntry(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') ||
           (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

}  // namespace

std::wstring DriveRootOfEntry(std::wstring_view entry) {
    if (entry.size() == 5 && entry.substr(0, 2) == L"[-" && entry.substr(3) == L"-]" &&
        IsDriveLetter(entry[2])) {
        return RootOfLetter(entry[2]);
    }
    return {};
}

std::optional<FolderEntries> FindFileFolderReader::ReadFolder(const std::string& folder) {
    WIN32_FIND_DATAW entry;
    const HANDLE search =
        FindFirstFileExW(WideFromUtf8(ChildPath(folder, "*", kNativePaths)).c_str(),
                         FindExInfoBasic, &entry, FindExSearchLimitToDirectories, nullptr, 0);
    std::vector<std::wstring> names;
    FolderEntries entries;
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's root has no "." entries: an empty one matches nothing, yet can be read.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return entries;
        }
        return std::nullopt;
    }
    do {
        // The search may return files as well: the limit to directories is only a hint.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            !IsDotEntry(entry.cFileName)) {
            names.emplace_back(entry.cFileName);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                    static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
    });
    for (const std::wstring& name : names) {
        entries.subdirectories.push_back(Utf8FromWide(name));
    }
    return entries;
}

#include "ui/win32/folder_lists.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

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

std::wstring DriveRootOf(std::wstring_view path) {
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
        return RootOfLetter(path[0]);
    }
    return {};
}

std::wstring FolderPath(std::wstring path) {
    while (path.size() > 1 && path.back() == kSeparator && path != DriveRootOf(path)) {
        path.pop_back();
    }
    return path;
}

std::wstring ChildPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    if (path.empty() || path.back() != kSeparator) {
        path.push_back(kSeparator);
    }
    path.append(name);
    return path;
}

std::vector<std::wstring> PathChain(const std::wstring& root, const std::wstring& path) {
    std::vector<std::wstring> chain{root};
    std::wstring folder = root;
    std::size_t start = root.size();
    while (start < path.size()) {
        std::size_t end = path.find(kSeparator, start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        if (end > start) {
            folder = ChildPath(folder, std::wstring_view(path).substr(start, end - start));
            chain.push_back(folder);
        }
        start = end + 1;
    }
    return chain;
}

std::optional<std::vector<std::wstring>> ReadSubdirectories(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileExW(ChildPath(folder, L"*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchLimitToDirectories, nullptr, 0);
    std::vector<std::wstring> names;
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's root has no "." entries: an empty one matches nothing, yet can be read.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return names;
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
    return names;
}

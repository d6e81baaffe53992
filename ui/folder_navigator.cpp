#include "ui/folder_navigator.h"

#include <algorithm>
#include <utility>

#include "platform/messages.h"

namespace {

// Windows takes a slash for a backslash, so a folder ending in either needs no other.
bool EndsWithSeparator(std::string_view path, PathStyle style) {
    return !path.empty() && (path.back() == style.separator || path.back() == '/');
}

std::string WithSeparator(std::string_view path, PathStyle style) {
    std::string text(path);
    if (!EndsWithSeparator(text, style)) {
        text.push_back(style.separator);
    }
    return text;
}

char Folded(char c, PathStyle style) {
    return style.caseFolded && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWith(std::string_view text, std::string_view prefix, PathStyle style) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [style](char a, char b) { return Folded(a, style) == Folded(b, style); });
}

bool SamePath(std::string_view a, std::string_view b, PathStyle style) {
    return a.size() == b.size() && StartsWith(a, b, style);
}

// `path`, a folder on `drive`, as the lists hold it: the root with its separator, any other
// folder without one.
std::string ListedPath(std::string_view path, std::string_view drive, PathStyle style) {
    if (SamePath(WithSeparator(path, style), drive, style)) {
        return std::string(drive);
    }
    while (path.size() > 1 && path.back() == style.separator) {
        path.remove_suffix(1);
    }
    return std::string(path);
}

}  // namespace

std::string ChildPath(std::string_view folder, std::string_view name, PathStyle style) {
    return WithSeparator(folder, style).append(name);
}

std::vector<std::string> PathChain(std::string_view root, std::string_view path, PathStyle style) {
    std::vector<std::string> chain{std::string(root)};
    std::size_t start = std::min(root.size(), path.size());
    while (start < path.size()) {
        std::size_t end = path.find(style.separator, start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            chain.push_back(ChildPath(chain.back(), path.substr(start, end - start), style));
        }
        start = end + 1;
    }
    return chain;
}

FolderNavigator::FolderNavigator(FolderReader& reader, Host& host, PathStyle style)
    : reader_(reader), host_(host), style_(style) {}

void FolderNavigator::Start(std::vector<std::string> drives, std::string_view folder) {
    drives_ = std::move(drives);
    std::string start(folder);
    std::string drive = DriveHolding(start);
    if (drive.empty() && !drives_.empty()) {
        start = drive = drives_.front();
    }
    const auto found = std::find(drives_.begin(), drives_.end(), drive);
    if (found == drives_.end()) {
        return;  // no drive at all: the lists stay empty
    }
    driveIndex_ = static_cast<std::size_t>(found - drives_.begin());
    if (!ShowFolder(start, false)) {
        ShowFolder(drive, false);
    }
}

bool FolderNavigator::ChooseDrive(std::size_t index) {
    if (index >= drives_.size()) {
        return false;
    }
    const std::string drive = drives_[index];
    const auto last = lastFolderOfDrive_.find(drive);
    const std::string folder = last != lastFolderOfDrive_.end() ? last->second : drive;
    // A folder that has gone since it was last shown gives way to the drive's root.
    if (ShowFolder(folder, false) || (folder != drive && ShowFolder(drive, false))) {
        driveIndex_ = index;
        return true;
    }
    ReportUnreadable(drive);
    return false;
}

bool FolderNavigator::OpenDirectory(std::size_t row) {
    if (row >= directories_.size()) {
        return false;
    }
    // A copy: showing the folder replaces the rows.
    const std::string folder = directories_[row].path;
    return ShowFolder(folder, true);
}

bool FolderNavigator::ShowFolder(std::string_view folder, bool report) {
    std::optional<FolderEntries> entries = reader_.ReadFolder(std::string(folder));
    if (!entries) {
        if (report) {
            ReportUnreadable(folder);
        }
        return false;
    }
    const std::string drive = DriveHolding(folder);
    folder_ = ListedPath(folder, drive, style_);
    lastFolderOfDrive_[drive] = folder_;

    directories_.clear();
    const std::vector<std::string> chain = PathChain(drive, folder_, style_);
    for (std::size_t level = 0; level < chain.size(); ++level) {
        const std::string& path = chain[level];
        std::string name = level == 0 ? path : path.substr(path.rfind(style_.separator) + 1);
        directories_.push_back({std::move(name), path, level, true});
    }
    currentRow_ = chain.size() - 1;
    for (std::string& name : entries->subdirectories) {
        std::string path = ChildPath(folder_, name, style_);
        directories_.push_back({std::move(name), std::move(path), chain.size(), false});
    }
    files_ = std::move(entries->files);
    return true;
}

std::string FolderNavigator::DriveHolding(std::string_view path) const {
    const std::string folder = WithSeparator(path, style_);
    std::string best;
    for (const std::string& root : drives_) {
        if (StartsWith(folder, root, style_) && root.size() > best.size()) {
            best = root;
        }
    }
    return best;
}

void FolderNavigator::ReportUnreadable(std::string_view path) {
    std::string text(messages::kCannotReadFolder);
    text.append("\r\n");
    text.append(path);
    host_.ShowMessageBox(text, messages::kAppCaption);
}

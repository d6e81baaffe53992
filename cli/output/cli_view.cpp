#include "cli/output/cli_view.h"

#include <algorithm>
#include <system_error>

void CliView::AddBlockNumberEntry(std::string_view) {
    ++entries_;
}

void CliView::SetBlockNumberText(std::string_view text) {
    blockNumberText_.assign(text);
}

std::string_view CliView::GetBlockNumberText(std::span<char> buffer) {
    const std::size_t n = std::min(buffer.size(), blockNumberText_.size());
    std::copy_n(blockNumberText_.begin(), n, buffer.begin());
    return {buffer.data(), n};
}

std::string CliView::SelectedFileName() {
    return fileName_;
}

std::string CliView::FileListPath() {
    return directory_;
}

void CliView::SelectFile(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) {
        absolute = file;
    }
    const std::u8string name = absolute.filename().u8string();
    const std::u8string directory = absolute.parent_path().u8string();
    fileName_.assign(name.begin(), name.end());
    directory_.assign(directory.begin(), directory.end());
}

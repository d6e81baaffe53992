#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "ui/window_view.h"

// The controls a command reads besides the text boxes: the block-number box, whose text the
// command line types, and the file list, in which it picks one file.
class CliView : public WindowView {
public:
    void AddBlockNumberEntry(std::string_view entry) override;
    void SetBlockNumberText(std::string_view text) override;
    std::string_view GetBlockNumberText(std::span<char> buffer) override;
    std::string SelectedFileName() override;
    std::string FileListPath() override;

    // Selects `file` as if its folder were listed and its name clicked; a path that names no
    // file (it ends with a separator) leaves nothing selected.
    void SelectFile(const std::filesystem::path& file);
    std::size_t BlockNumberEntries() const { return entries_; }

private:
    std::size_t entries_ = 0;
    std::string blockNumberText_;
    std::string directory_;
    std::string fileName_;
};

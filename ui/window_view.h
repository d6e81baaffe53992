#pragma once

#include <span>
#include <string>
#include <string_view>

// What MainWindow needs from a toolkit beyond the text panel. Texts are UTF-8.
class WindowView {
public:
    virtual ~WindowView() = default;

    // Appends one entry to the list of Combo_BlkNum.
    virtual void AddBlockNumberEntry(std::string_view entry) = 0;
    // Sets the text of Combo_BlkNum's edit field.
    virtual void SetBlockNumberText(std::string_view text) = 0;
    // Copies the text of Combo_BlkNum (typed or picked) into `buffer`, cut to fit.
    virtual std::string_view GetBlockNumberText(std::span<char> buffer) = 0;

    // File1's selected file name, empty when none is selected.
    virtual std::string SelectedFileName() = 0;
    // File1's current directory, as the list holds it (a root ends with its separator).
    virtual std::string FileListPath() = 0;
};

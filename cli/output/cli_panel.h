#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/output/cli_output.h"
#include "issp/text_panel.h"

// The two text boxes of the window, kept as text; every new text goes to the output at once,
// which also stands for the repaint. Each box keeps its text and the one before in strings that
// keep their room, so that setting a text allocates nothing once they have grown to it.
class CliPanel : public TextPanel {
public:
    explicit CliPanel(CliOutput& output);

    void SetText(TextBox box, std::string_view text) override;
    std::string_view GetText(TextBox box, std::span<char> buffer) override;
    // Nothing to draw: the output has shown the text when it was set.
    void Repaint(TextBox box) override;

    const std::string& Text(TextBox box) const;

private:
    CliOutput& output_;
    std::string status_ = "--";  // Text_Stat's initial text
    std::string data_;
    std::string previousStatus_;
    std::string previousData_;
};

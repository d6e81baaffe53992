#include "cli/output/cli_panel.h"

#include <algorithm>

CliPanel::CliPanel(CliOutput& output) : output_(output) {
    for (std::string* text : {&status_, &data_, &previousStatus_, &previousData_}) {
        text->reserve(kCliTextRoom);
    }
}

void CliPanel::SetText(TextBox box, std::string_view text) {
    const bool status = box == TextBox::Text_Stat;
    std::string& current = status ? status_ : data_;
    std::string& previous = status ? previousStatus_ : previousData_;
    current.swap(previous);
    current.assign(text);
    output_.Text(box, current, previous);
}

std::string_view CliPanel::GetText(TextBox box, std::span<char> buffer) {
    const std::string& current = Text(box);
    const std::size_t n = std::min(buffer.size(), current.size());
    std::copy_n(current.begin(), n, buffer.begin());
    return {buffer.data(), n};
}

void CliPanel::Repaint(TextBox) {}

const std::string& CliPanel::Text(TextBox box) const {
    return box == TextBox::Text_Stat ? status_ : data_;
}

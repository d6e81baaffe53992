#pragma once

#include <span>
#include <string_view>

// The two text boxes in which the operations report.
enum class TextBox { Text_Stat, Text_BrdDat };

// What the target operations and the command handlers need of the window's text boxes. Texts
// are UTF-8 with CR LF line ends, as the system writes them.
class TextPanel {
public:
    virtual ~TextPanel() = default;

    // Replaces the box's text. The view is valid only during the call.
    virtual void SetText(TextBox box, std::string_view text) = 0;

    // Copies the box's current text into `buffer` (cut to fit) and returns the part written.
    virtual std::string_view GetText(TextBox box, std::span<char> buffer) = 0;

    // Redraws the box at once, before the caller goes on.
    virtual void Repaint(TextBox box) = 0;
};

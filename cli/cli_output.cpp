#include "cli/cli_output.h"

#include <optional>

#include "image/target_image.h"
#include "text/hex_text.h"

namespace {

constexpr int kBarWidth = 32;

std::string_view CommandLabel(CliCommandKind kind) {
    switch (kind) {
        case CliCommandKind::kProg:
            return "PROG.";
        case CliCommandKind::kVerify:
            return "VERIFY";
        case CliCommandKind::kDump:
            return "dump";
        default:
            return "";
    }
}

// The block-number status of PROG. ("2A ") and VERIFY ("2A"); the value, or -1 for other texts.
int BlockOfStatus(std::string_view text) {
    constexpr std::size_t kBlockDigits = 2;
    if (text.size() == kBlockDigits + 1 && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (text.size() != kBlockDigits) {
        return -1;
    }
    const std::optional<std::uint32_t> block = ParseHexDigits(text, kBlockDigits);
    return block ? static_cast<int>(*block) : -1;
}

bool HasProgressBar(CliCommandKind kind) {
    return kind == CliCommandKind::kProg || kind == CliCommandKind::kVerify ||
           kind == CliCommandKind::kDump;
}

}  // namespace

CliOutput::CliOutput(std::FILE* out, std::FILE* err, Mode mode)
    : out_(out), err_(err), mode_(mode) {}

void CliOutput::BeginCommand(CliCommandKind kind) {
    command_ = kind;
    inCommand_ = true;
    blockPhase_ = false;
    heldStatus_ = {};
    heldData_ = {};
}

void CliOutput::EndCommand() {
    EndBar();
    PrintHeld();
    inCommand_ = false;
    blockPhase_ = false;
    std::fflush(out_);
}

bool CliOutput::InBlockPhase(TextBox box, std::string_view text) const {
    if (command_ == CliCommandKind::kDump) {
        return true;  // every text of a dump is a block's
    }
    if (box == TextBox::Text_BrdDat) {
        return blockPhase_;  // the dumps VERIFY shows block by block
    }
    // PROG. empties the status before its first block.
    return BlockOfStatus(text) >= 0 || (command_ == CliCommandKind::kProg && text.empty());
}

void CliOutput::Text(TextBox box, std::string_view text, std::string_view previous) {
    if (mode_ == Mode::kQuiet || !inCommand_) {
        Hold(box, text);
        return;
    }
    if (mode_ == Mode::kProgress && HasProgressBar(command_)) {
        if (InBlockPhase(box, text)) {
            blockPhase_ = true;
            if (command_ == CliCommandKind::kDump) {
                return;  // the bar is all a dump shows
            }
            Hold(box, text);
            if (box == TextBox::Text_Stat) {
                DrawBar(BlockOfStatus(text) + 1);
            }
            return;
        }
        if (blockPhase_) {
            // The block loop has ended: the last dump shown stays, the block number is replaced.
            blockPhase_ = false;
            EndBar();
            heldStatus_ = {};
            PrintHeld();
        }
    }
    // A data text that extends the one shown adds only its new lines.
    if (box == TextBox::Text_BrdDat && !previous.empty() && text.size() > previous.size() &&
        text.starts_with(previous)) {
        // A line end that closes the last line shown was printed with that line already.
        const bool lineOpen = !previous.ends_with("\r\n");
        text.remove_prefix(previous.size());
        if (lineOpen && text.starts_with("\r\n")) {
            text.remove_prefix(2);
        }
    }
    Print(text);
}

void CliOutput::DumpBlock(int blocksDone) {
    if (mode_ == Mode::kProgress) {
        DrawBar(blocksDone);
    }
}

void CliOutput::Message(std::string_view caption, std::string_view text) {
    EndBar();
    std::fflush(out_);
    std::fprintf(err_, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(err_);
}

void CliOutput::Note(std::string_view text) {
    EndBar();
    std::fflush(out_);
    std::fprintf(err_, "averlin-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(err_);
}

void CliOutput::Flush() {
    EndBar();
    std::fflush(out_);
    std::fflush(err_);
}

void CliOutput::Print(std::string_view text) {
    // CR LF as the window writes it becomes the terminal's line end; every text ends a line.
    std::string lines;
    lines.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        lines.push_back(text[i]);
    }
    if (lines.empty() || lines.back() != '\n') {
        lines.push_back('\n');
    }
    std::fwrite(lines.data(), 1, lines.size(), out_);
}

void CliOutput::DrawBar(int blocksDone) {
    const int filled = blocksDone * kBarWidth / static_cast<int>(kBlockCount);
    const std::string_view label = CommandLabel(command_);
    std::fprintf(out_, "\r%-6.*s [%s%s] %3d/%zu", static_cast<int>(label.size()), label.data(),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), blocksDone,
                 kBlockCount);
    std::fflush(out_);
    barDrawn_ = true;
}

void CliOutput::EndBar() {
    if (barDrawn_) {
        std::fputc('\n', out_);
        barDrawn_ = false;
    }
}

void CliOutput::Hold(TextBox box, std::string_view text) {
    Held& held = box == TextBox::Text_Stat ? heldStatus_ : heldData_;
    held.set = true;
    held.text.assign(text);
    held.order = ++changes_;
}

void CliOutput::PrintHeld() {
    Held* first = &heldData_;
    Held* second = &heldStatus_;
    if (first->order > second->order) {
        std::swap(first, second);
    }
    for (Held* held : {first, second}) {
        if (held->set) {
            Print(held->text);
        }
        *held = {};
    }
}

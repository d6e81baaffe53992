#include "cli/output/cli_output.h"

#include <algorithm>
#include <array>

#include "image/target_image.h"
#include "platform/messages.h"
#include "ui/layout_table.h"
#include "ui/main_window.h"

namespace {

constexpr int kBarWidth = 32;

// The bar's label: the caption of the command's button, or its command word.
std::string_view CommandLabel(const CommandRow& command) {
    return command.control ? layout::Control(*command.control).text : command.cliName;
}

}  // namespace

CliOutput::CliOutput(std::FILE* out, std::FILE* err, Mode mode, bool inEnglish)
    : out_(out), err_(err), mode_(mode), inEnglish_(inEnglish) {
    heldStatus_.text.reserve(kCliTextRoom);
    heldData_.text.reserve(kCliTextRoom);
}

void CliOutput::BeginCommand(const CommandRow& command) {
    command_ = &command;
    inCommand_ = true;
    inBlocks_ = false;
    blocksLeftHeld_ = false;
    heldStatus_.Clear();
    heldData_.Clear();
}

void CliOutput::EndCommand() {
    EndBar();
    PrintHeld();
    inCommand_ = false;
    inBlocks_ = false;
    blocksLeftHeld_ = false;
    std::fflush(out_);
}

void CliOutput::BlocksBegin() {
    if (mode_ == Mode::kProgress && inCommand_ && !muted_) {
        inBlocks_ = true;
        blocksLeftHeld_ = true;
        blocksBegun_ = 0;
    }
}

void CliOutput::BlockBegins(std::uint32_t block) {
    blocksBegun_ = static_cast<int>(block) + 1;
}

void CliOutput::BlocksEnd() {
    inBlocks_ = false;
}

void CliOutput::Text(TextBox box, std::string_view text, std::string_view previous) {
    if (muted_) {
        return;
    }
    if (mode_ == Mode::kQuiet || !inCommand_) {
        Hold(box, text);
        return;
    }
    if (inBlocks_) {
        if (command_->handler != &MainWindow::DumpFlash) {
            Hold(box, text);  // the bar is all a read of the whole flash shows
        }
        if (box == TextBox::Text_Stat) {
            DrawBar(blocksBegun_);  // the bar stands in for the status box
        }
        return;
    }
    if (blocksLeftHeld_) {
        // The blocks have ended: the last dump shown stays, the block number is replaced.
        blocksLeftHeld_ = false;
        EndBar();
        heldStatus_.Clear();
        PrintHeld();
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

void CliOutput::Message(std::string_view caption, std::string_view text) {
    EndBar();
    std::fflush(out_);
    std::fprintf(err_, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    const std::string_view english = messages::EnglishMeaning(text);
    if (inEnglish_ && !english.empty()) {
        std::fprintf(err_, "  (%.*s)\n", static_cast<int>(english.size()), english.data());
    }
    std::fflush(err_);
}

void CliOutput::Note(std::string_view text) {
    EndBar();
    std::fflush(out_);
    std::fprintf(err_, "averlin-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(err_);
}

void CliOutput::ErrorLine(std::string_view text) {
    EndBar();
    std::fflush(out_);
    std::fprintf(err_, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(err_);
}

void CliOutput::ResultLine(std::string_view text) {
    EndBar();
    std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(out_);
}

void CliOutput::Flush() {
    EndBar();
    std::fflush(out_);
    std::fflush(err_);
}

void CliOutput::Print(std::string_view text) {
    // CR LF as the window writes it becomes the terminal's line end; every text ends a line.
    std::size_t from = 0;
    for (std::size_t crlf = text.find("\r\n"); crlf != std::string_view::npos;
         crlf = text.find("\r\n", from)) {
        std::fwrite(text.data() + from, 1, crlf - from, out_);
        from = crlf + 1;  // on at the LF
    }
    std::fwrite(text.data() + from, 1, text.size() - from, out_);
    if (text.empty() || text.back() != '\n') {
        std::fputc('\n', out_);
    }
}

void CliOutput::DrawBar(int blocksDone) {
    const int filled = blocksDone * kBarWidth / static_cast<int>(blockCount_);
    const std::string_view label = CommandLabel(*command_);
    std::array<char, kBarWidth + 1> bar{};
    std::fill_n(bar.begin(), filled, '#');
    std::fill(bar.begin() + filled, bar.end() - 1, '.');
    std::fprintf(out_, "\r%-6.*s [%s] %3d/%u", static_cast<int>(label.size()), label.data(),
                 bar.data(), blocksDone, static_cast<unsigned>(blockCount_));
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
        held->Clear();
    }
}

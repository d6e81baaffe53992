#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/cli_options.h"
#include "issp/text_panel.h"

// Where averlin-cli shows what the window would: the texts of the two boxes on standard output,
// message boxes on standard error as "<caption>: <text>".
//   kLines:    one line per text change; a data text that extends the previous one (the verify
//              error line) adds only its new lines, so the output reads like the window.
//   kProgress: as kLines, but PROG., VERIFY and dump draw one bar over the 256 blocks in place
//              of their per-block texts (for a terminal); the texts the blocks leave behind
//              follow the bar.
//   kQuiet:    only the texts each command leaves behind, when it ends.
class CliOutput {
public:
    enum class Mode { kLines, kProgress, kQuiet };

    CliOutput(std::FILE* out, std::FILE* err, Mode mode);

    // A command starts or has ended; texts belong to the command in between.
    void BeginCommand(CliCommandKind kind);
    void EndCommand();

    // A box got a new text (UTF-8, CR LF line ends); `previous` is the text it replaced.
    void Text(TextBox box, std::string_view text, std::string_view previous);
    // One block of a dump has been read (1 to 256); only the dump reports its blocks this way.
    void DumpBlock(int blocksDone);
    // A message box.
    void Message(std::string_view caption, std::string_view text);
    // A line of the program's own (a summary or a hint), on standard error.
    void Note(std::string_view text);
    // Ends a bar that is still drawn and flushes both streams; the program may end right after.
    void Flush();

private:
    struct Held {
        bool set = false;
        std::string text;
        long order = 0;  // when it was set, so that held texts come out in their order
    };

    bool InBlockPhase(TextBox box, std::string_view text) const;
    void Print(std::string_view text);
    void DrawBar(int blocksDone);
    void EndBar();
    void Hold(TextBox box, std::string_view text);
    void PrintHeld();

    std::FILE* out_;
    std::FILE* err_;
    Mode mode_;
    CliCommandKind command_ = CliCommandKind::kId;
    bool inCommand_ = false;
    bool barDrawn_ = false;
    bool blockPhase_ = false;
    long changes_ = 0;
    Held heldStatus_;
    Held heldData_;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "image/target_image.h"
#include "issp/block_progress.h"
#include "issp/text_panel.h"
#include "ui/command_table.h"

// Where averlin-cli shows what the window would: the texts of the two boxes on standard output,
// message boxes on standard error as "<caption>: <text>", followed, when `inEnglish`, by a line
// with the message's English meaning (in every mode).
//   kLines:    one line per text change; a data text that extends the previous one (the verify
//              error line) adds only its new lines, so the output reads like the window.
//   kProgress: as kLines, but PROG., VERIFY and dump draw one bar over the 256 blocks in place
//              of their per-block texts (for a terminal); the texts the blocks leave behind
//              follow the bar. The window tells where its blocks begin and end, and which block
//              it is at, through BlockProgress.
//   kQuiet:    only the texts each command leaves behind, when it ends.
// Room kept for a box's text: a block's dump with the verify error line fits, so that a command's
// texts allocate nothing (a longer text still fits; its string grows once).
inline constexpr std::size_t kCliTextRoom = 512;

class CliOutput : public BlockProgress {
public:
    enum class Mode { kLines, kProgress, kQuiet };

    CliOutput(std::FILE* out, std::FILE* err, Mode mode, bool inEnglish = false);

    // A command starts or has ended; texts belong to the command in between.
    void BeginCommand(const CommandRow& command);
    void EndCommand();

    void BlocksBegin() override;
    void BlockBegins(std::uint32_t block) override;
    void BlocksEnd() override;

    // A box got a new text (UTF-8, CR LF line ends); `previous` is the text it replaced.
    void Text(TextBox box, std::string_view text, std::string_view previous);
    // A message box.
    void Message(std::string_view caption, std::string_view text);
    // A line of the program's own (a summary or a hint), on standard error.
    void Note(std::string_view text);
    // A line on standard error as it stands, without the program's name (a line of figures).
    void ErrorLine(std::string_view text);
    // A command's result of the program's own (the checksum line) on standard output, in every
    // mode.
    void ResultLine(std::string_view text);
    // While muted, the window's texts and blocks show nothing (a read the program makes for
    // itself); messages still do.
    void Mute(bool muted) { muted_ = muted; }
    // The blocks a bar counts to: the part's (256 unless set).
    void SetBlockCount(std::uint32_t blocks) { blockCount_ = blocks; }
    // Ends a bar that is still drawn and flushes both streams; the program may end right after.
    void Flush();

private:
    struct Held {
        bool set = false;
        std::string text;
        long order = 0;  // when it was set, so that held texts come out in their order
        // Nothing held; the text keeps its room.
        void Clear() {
            set = false;
            text.clear();
            order = 0;
        }
    };

    void Print(std::string_view text);
    void DrawBar(int blocksDone);
    void EndBar();
    void Hold(TextBox box, std::string_view text);
    void PrintHeld();

    std::FILE* out_;
    std::FILE* err_;
    Mode mode_;
    bool inEnglish_;
    const CommandRow* command_ = nullptr;
    bool inCommand_ = false;
    bool barDrawn_ = false;
    bool muted_ = false;
    std::uint32_t blockCount_ = kBlockCount;
    // Between BlocksBegin and BlocksEnd: the texts are the blocks' and are held.
    bool inBlocks_ = false;
    // The blocks have ended and what they left is held until the next text or the end.
    bool blocksLeftHeld_ = false;
    int blocksBegun_ = 0;  // the last block begun plus one
    long changes_ = 0;
    Held heldStatus_;
    Held heldData_;
};

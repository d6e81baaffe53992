#include "ui/main_window.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "board/board_commands.h"
#include "board/board_configuration.h"
#include "image/hex_loader.h"
#include "issp/fast_block_operations.h"
#include "issp/target_operations.h"
#include "issp/text_buffer.h"
#include "issp/vector_transmitter.h"
#include "text/hex_text.h"
#include "ui/folder_navigator.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

struct MainWindow::State {
    State(DriverChannel& channel, Host& hostIn, WindowView& viewIn, TextPanel& panelIn)
        : host(hostIn),
          view(viewIn),
          panel(panelIn),
          board(channel, hostIn),
          transmitter(board, hostIn, Transmitter()),
          operations(transmitter, tables, Transmitter(), panelIn),
          fast(board, transmitter, operations, tables, Transmitter()) {}

    TransmitterState Transmitter() { return {abortCode, lastResult, readWords, tables.VecZeros}; }

    // The outcome of a command that has just come to its end.
    void Finish() {
        switch (abortCode) {
            case kAbortNone:
                outcome = CommandOutcome::Done;
                break;
            case kAbortMismatch:
                outcome = CommandOutcome::VerifyMismatch;
                break;
            default:
                outcome = CommandOutcome::TargetTimeout;
                break;
        }
    }

    Host& host;
    WindowView& view;
    TextPanel& panel;
    BoardCommands board;

    WaveformDescriptor waveformBuffer{};
    IsspWaveforms isspWaveforms = DescribedIsspWaveforms();  // SetIsspWaveforms
    VectorTables tables{};
    TargetImage targetImage{};
    TargetImage dumpedImage{};
    BlockBuffer blockBuffer{};
    ReadWords readWords{};
    std::filesystem::path hexPath;
    bool hexEnded = false;
    HexRecordState hexRecords{};
    std::int32_t abortCode = kAbortNone;
    std::int32_t lastResult = 0;

    VectorTransmitter transmitter;
    TargetOperations operations;
    FastBlockOperations fast;
    // How PROG., VERIFY, READ and the dump work on each block: described, or by the firmware.
    BlockOperations* blocks = &operations;

    HexLoadState HexState() { return {targetImage, hexEnded, lastResult, hexRecords}; }

    // The ID that ReadSiliconId has just shown, when it showed one.
    void NoteSiliconId() {
        if (abortCode == kAbortNone) {
            siliconId = static_cast<std::uint8_t>(lastResult & 0xFF);
        }
    }
    std::optional<std::uint8_t> siliconId;

    // The command line's part size and kept blocks (SetBlockCount, SetKeptBlocks).
    std::uint32_t blockCount = kBlockCount;
    std::bitset<kBlockCount> keptBlocks;
    TargetImage keptImage{};
    bool keptRead = false;  // PROG. has read the kept blocks into keptImage

    // Reads each kept block into keptImage and into the image PROG. is about to program.
    void ReadKeptBlocks() {
        for (std::uint32_t b = 0; b < kBlockCount && abortCode == kAbortNone; ++b) {
            if (!keptBlocks.test(b)) {
                continue;
            }
            blocks->ReadBlock(static_cast<std::uint8_t>(b), blockBuffer);
            const auto at = static_cast<std::ptrdiff_t>(b * kBlockSize);
            std::copy(blockBuffer.begin(), blockBuffer.end(), keptImage.begin() + at);
            std::copy(blockBuffer.begin(), blockBuffer.end(), targetImage.begin() + at);
        }
        keptRead = keptBlocks.any() && abortCode == kAbortNone;
    }
    void ApplyKept(TargetImage& image) const {
        for (std::uint32_t b = 0; b < kBlockCount && keptRead; ++b) {
            if (keptBlocks.test(b)) {
                const auto at = static_cast<std::ptrdiff_t>(b * kBlockSize);
                std::copy(keptImage.begin() + at, keptImage.begin() + at + kBlockSize,
                          image.begin() + at);
            }
        }
    }

    // Forwards to the front end's observer, when there is one.
    void BlocksBegin() {
        if (progress != nullptr) {
            progress->BlocksBegin();
        }
    }
    void BlockBegins(std::uint32_t block) {
        if (progress != nullptr) {
            progress->BlockBegins(block);
        }
    }
    void BlocksEnd() {
        if (progress != nullptr) {
            progress->BlocksEnd();
        }
    }

    BlockProgress* progress = nullptr;

    // Texts put together while a command runs: the combo box's text, the current texts of the
    // two boxes, and what is written back into them.
    TextBuffer<256> blockNumberText;
    TextBuffer<64> statusText;
    TextBuffer<512> currentData;
    TextBuffer<512 + 64> dataText;

    // A command that never returns ended through a refused firmware request; every command
    // starts out with that outcome and replaces it when it comes to its end.
    CommandOutcome outcome = CommandOutcome::Done;
};

MainWindow::MainWindow(DriverChannel& channel, Host& host, WindowView& view, TextPanel& panel)
    : state_(std::make_unique<State>(channel, host, view, panel)) {}

MainWindow::~MainWindow() = default;

void MainWindow::Load() {
    State& s = *state_;
    s.outcome = CommandOutcome::BoardFailure;
    s.board.OpenBoard();
    std::array<char, 2> digits{};
    for (std::uint32_t n = 0; n < kBlockCount; ++n) {
        s.view.AddBlockNumberEntry(Hex2(n, digits));
    }
    s.view.SetBlockNumberText(Hex2(0, digits));
    ConfigureBoard(s.board, s.waveformBuffer, s.lastResult, s.isspWaveforms);
    BuildVectorTables(s.tables, s.blockBuffer);
    s.outcome = CommandOutcome::Done;
}

void MainWindow::Unload() {
    state_->board.CloseBoard();
}

void MainWindow::File1_Click() {
    State& s = *state_;
    const std::string path = ChildPath(s.view.FileListPath(), s.view.SelectedFileName());
    s.hexPath = std::filesystem::path(std::u8string(path.begin(), path.end()));
}

void MainWindow::Command_Erase_Click() {
    State& s = *state_;
    s.outcome = CommandOutcome::BoardFailure;
    s.transmitter.BeginTargetAccess();
    s.abortCode = kAbortNone;
    s.operations.InitializeTarget();
    s.operations.EraseTarget();
    s.transmitter.EndTargetAccess();
    s.Finish();
}

void MainWindow::Command_Exit_Click() {
    State& s = *state_;
    s.outcome = CommandOutcome::BoardFailure;
    s.transmitter.EndTargetAccess();
    s.board.CloseBoard();
    s.outcome = CommandOutcome::Done;
    s.host.EndProgram(kExitSuccess);
}

void MainWindow::Command_GetID_Click() {
    State& s = *state_;
    s.outcome = CommandOutcome::BoardFailure;
    s.transmitter.BeginTargetAccess();
    s.abortCode = kAbortNone;
    s.transmitter.ClockZeros();
    s.operations.InitializeTarget();
    s.operations.ReadSiliconId();
    s.NoteSiliconId();
    s.transmitter.EndTargetAccess();
    s.Finish();
}

void MainWindow::Command_Program_Click() {
    State& s = *state_;
    s.outcome = CommandOutcome::BoardFailure;
    s.abortCode = kAbortNone;
    if (LoadHexFile(s.view.SelectedFileName(), s.hexPath, s.HexState(), s.host) != 0) {
        s.outcome = CommandOutcome::FileNotAccepted;
        return;
    }
    s.transmitter.BeginTargetAccess();
    s.operations.InitializeTarget();
    s.operations.ReadSiliconId();
    s.NoteSiliconId();
    s.ReadKeptBlocks();
    s.operations.EraseTarget();
    if (s.abortCode != kAbortNone) {
        // The time-out has already left PIO port 0 at the end-of-access level.
        s.Finish();
        return;
    }
    s.BlocksBegin();
    s.panel.SetText(TextBox::Text_Stat, "");
    s.panel.Repaint(TextBox::Text_Stat);
    for (std::uint32_t b = 0; b < s.blockCount; ++b) {
        s.BlockBegins(b);
        s.panel.SetText(TextBox::Text_Stat, s.statusText.Clear().AppendHex2(b).Append(" ").View());
        s.panel.Repaint(TextBox::Text_Stat);
        s.blocks->ProgramBlock(static_cast<std::uint8_t>(b), s.targetImage);
        if (s.abortCode != kAbortNone) {
            break;
        }
    }
    s.BlocksEnd();
    s.panel.SetText(TextBox::Text_Stat, "DONE");
    s.transmitter.EndTargetAccess();
    s.Finish();
}

void MainWindow::Command_RdBlk_Click() {
    State& s = *state_;
    s.outcome = CommandOutcome::BoardFailure;
    s.transmitter.BeginTargetAccess();
    s.abortCode = kAbortNone;
    s.blockNumberText.Assign([&](std::span<char> out) { return s.view.GetBlockNumberText(out); });
    // Only the low 8 bits select the block, so a value too wide for 16 bits is cut the same way.
    const auto block = static_cast<std::uint8_t>(ReadHexText(s.blockNumberText.View()) & 0xFFu);
    s.panel.SetText(TextBox::Text_Stat,
                    s.statusText.Clear().Append("READ:").AppendHex2(block).View());
    s.operations.InitializeTarget();
    s.blocks->ReadBlock(block, s.blockBuffer);
    s.transmitter.EndTargetAccess();
    s.Finish();
}

void MainWindow::Command_Verify_Click() {
    State& s = *state_;
    s.outcome = CommandOutcome::BoardFailure;
    s.abortCode = kAbortNone;
    if (LoadHexFile(s.view.SelectedFileName(), s.hexPath, s.HexState(), s.host) != 0) {
        s.transmitter.EndTargetAccess();
        s.outcome = CommandOutcome::FileNotAccepted;
        return;
    }
    s.ApplyKept(s.targetImage);
    s.transmitter.BeginTargetAccess();
    s.operations.InitializeTarget();
    if (s.abortCode != kAbortNone) {
        s.transmitter.EndTargetAccess();
        s.Finish();
        return;
    }
    std::size_t k = 0;
    std::size_t i = 0;
    s.BlocksBegin();
    for (std::uint32_t b = 0; b < s.blockCount; ++b) {
        s.BlockBegins(b);
        s.panel.SetText(TextBox::Text_Stat, s.statusText.Clear().AppendHex2(b).View());
        s.panel.Repaint(TextBox::Text_Stat);
        s.blocks->ReadBlock(static_cast<std::uint8_t>(b), s.blockBuffer);
        if (s.abortCode != kAbortNone) {
            break;
        }
        for (i = 0; i < kBlockSize; ++i) {
            if (s.targetImage[k] != s.blockBuffer[i]) {
                s.abortCode = kAbortMismatch;
                break;
            }
            ++k;
        }
        if (s.abortCode != kAbortNone) {
            break;
        }
    }
    s.BlocksEnd();
    if (s.abortCode == kAbortNone) {
        s.panel.SetText(TextBox::Text_Stat, "V-OK");
    } else if (s.abortCode == kAbortMismatch) {
        s.statusText.Assign(
            [&](std::span<char> out) { return s.panel.GetText(TextBox::Text_Stat, out); });
        s.panel.SetText(TextBox::Text_Stat, s.statusText.Append("?").View());
        s.currentData.Assign(
            [&](std::span<char> out) { return s.panel.GetText(TextBox::Text_BrdDat, out); });
        s.dataText.Clear()
            .Append(s.currentData.View())
            .Append(kLineEnd)
            .Append("ERR Adrs=")
            .AppendHex2(static_cast<std::uint32_t>(i))
            .Append(": ")
            .AppendHex2(s.targetImage[k])
            .Append("(MEM) / ")
            .AppendHex2(s.blockBuffer[i])
            .Append("(PSoC)");
        s.panel.SetText(TextBox::Text_BrdDat, s.dataText.View());
    }
    s.transmitter.EndTargetAccess();
    s.Finish();
}

void MainWindow::SetBlockCount(std::uint32_t blocks) {
    state_->blockCount = std::min<std::uint32_t>(blocks, kBlockCount);
}

void MainWindow::SetIsspWaveforms(const IsspWaveforms& waveforms) {
    state_->isspWaveforms = waveforms;
    state_->transmitter.FollowWaveforms(waveforms);
}

void MainWindow::SetKeptBlocks(const std::bitset<kBlockCount>& blocks) {
    state_->keptBlocks = blocks;
    state_->keptRead = false;
}

void MainWindow::ApplyKeptBlocks(TargetImage& image) const {
    state_->ApplyKept(image);
}

std::int32_t MainWindow::UseFastBlocks() {
    State& s = *state_;
    const std::int32_t version = s.board.FastModeVersion();
    if (version == kFastModeVersion) {
        s.blocks = &s.fast;
    }
    return version;
}

void MainWindow::SetBlockProgress(BlockProgress* progress) {
    state_->progress = progress;
}

void MainWindow::DumpFlash() {
    State& s = *state_;
    s.outcome = CommandOutcome::BoardFailure;
    s.abortCode = kAbortNone;
    s.transmitter.BeginTargetAccess();
    s.operations.InitializeTarget();
    if (s.abortCode == kAbortNone) {
        s.BlocksBegin();
        for (std::uint32_t b = 0; b < s.blockCount; ++b) {
            s.BlockBegins(b);
            s.panel.SetText(TextBox::Text_Stat,
                            s.statusText.Clear().Append("READ:").AppendHex2(b).View());
            s.panel.Repaint(TextBox::Text_Stat);
            s.blocks->ReadBlock(static_cast<std::uint8_t>(b), s.blockBuffer);
            if (s.abortCode != kAbortNone) {
                break;
            }
            std::copy(s.blockBuffer.begin(), s.blockBuffer.end(),
                      s.dumpedImage.begin() + static_cast<std::ptrdiff_t>(b * kBlockSize));
        }
        s.BlocksEnd();
    }
    s.transmitter.EndTargetAccess();
    s.Finish();
}

CommandOutcome MainWindow::LastOutcome() const {
    return state_->outcome;
}
std::optional<std::uint8_t> MainWindow::SiliconId() const {
    return state_->siliconId;
}
const std::filesystem::path& MainWindow::HexPath() const {
    return state_->hexPath;
}
std::int32_t MainWindow::AbortCode() const {
    return state_->abortCode;
}
std::int32_t MainWindow::LastResult() const {
    return state_->lastResult;
}
const TargetImage& MainWindow::Image() const {
    return state_->targetImage;
}
const TargetImage& MainWindow::DumpedImage() const {
    return state_->dumpedImage;
}
const LearnedWaits& MainWindow::FirstPollWaits() const {
    return state_->transmitter.Waits();
}
const BlockBuffer& MainWindow::Blocks() const {
    return state_->blockBuffer;
}

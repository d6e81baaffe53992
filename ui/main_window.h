#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "board/board_configuration.h"
#include "board/driver_channel.h"
#include "image/target_image.h"
#include "issp/block_progress.h"
#include "issp/learned_waits.h"
#include "issp/text_panel.h"
#include "issp/vector_tables.h"
#include "platform/host.h"
#include "ui/window_view.h"

// How the last command ended, for front ends that report it.
enum class CommandOutcome {
    Done,
    BoardFailure,     // board missing or a firmware request refused (the program ends)
    TargetTimeout,    // AbortCode 1
    VerifyMismatch,   // AbortCode 2
    FileNotAccepted,  // LoadHexFile gave a negative result
};

// The program's one window, free of any toolkit: owns the working state of the commands, runs the
// start-up sequence and the six command handlers. A toolkit shell forwards its events here.
class MainWindow {
public:
    MainWindow(DriverChannel& channel, Host& host, WindowView& view, TextPanel& panel);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Window Load: OpenBoard, fill Combo_BlkNum, ConfigureBoard, BuildVectorTables.
    void Load();
    // Window Unload (the user closed the window): CloseBoard, nothing else.
    void Unload();
    // Click of File1: builds hexPath from File1's directory and selected name.
    void File1_Click();

    void Command_Erase_Click();
    void Command_Exit_Click();
    void Command_GetID_Click();
    void Command_Program_Click();
    void Command_RdBlk_Click();
    void Command_Verify_Click();

    // The command line's dump: reads all 256 blocks in one target access, as VERIFY does (one
    // InitializeTarget, ReadBlock 0 to 255 with "READ:XX" in Text_Stat and each block's dump in
    // Text_BrdDat), into DumpedImage(). Stops at the first time-out.
    void DumpFlash();

    // The command line's part size: PROG., VERIFY and the dump cover the first `blocks` blocks
    // (a smaller part of the family) instead of all 256, which the window keeps.
    void SetBlockCount(std::uint32_t blocks);

    // The command line's ISSP clock, before Load: Load's ConfigureBoard loads these send and read
    // waveforms in place of the described ones, and the sends' first-poll waits follow them.
    void SetIsspWaveforms(const IsspWaveforms& waveforms);

    // The command line's kept blocks: PROG. reads them before its erase and programs them with
    // what they held instead of the image's bytes; VERIFY afterwards compares them with that.
    void SetKeptBlocks(const std::bitset<kBlockCount>& blocks);
    // Puts into `image` what PROG. kept of each kept block, once it has read them.
    void ApplyKeptBlocks(TargetImage& image) const;

    // The command line's fast mode: asks the board's firmware (once the window has loaded)
    // whether it runs each block's ISSP sequence itself; when it does, PROG., VERIFY, READ and
    // the dump program and read every block through it from then on, with the same bits to the
    // chip (GET ID and ERASE stay as they are). Returns the firmware's fast-mode version (0: it
    // has none); only kFastModeVersion is used. The window itself never asks.
    std::int32_t UseFastBlocks();

    // The observer told which block PROG., VERIFY and the dump are at; null (the default) for
    // none. It must outlive the window or be replaced before it goes.
    void SetBlockProgress(BlockProgress* progress);

    CommandOutcome LastOutcome() const;
    // The silicon ID that GET ID or PROG. read and showed last; nothing before the first.
    std::optional<std::uint8_t> SiliconId() const;
    const std::filesystem::path& HexPath() const;
    std::int32_t AbortCode() const;
    std::int32_t LastResult() const;
    const TargetImage& Image() const;
    const BlockBuffer& Blocks() const;
    // What the last DumpFlash read; the blocks after a time-out keep what they held.
    const TargetImage& DumpedImage() const;
    // The transmitter's first-poll waits as learned from this board so far.
    const LearnedWaits& FirstPollWaits() const;

private:
    struct State;
    // Created with the window, so that nothing is allocated while a command runs.
    std::unique_ptr<State> state_;
};

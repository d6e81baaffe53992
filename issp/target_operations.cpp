#include "issp/target_operations.h"

#include <cstddef>

namespace {

// The block's bytes live at target addresses 0x20..0x5F while a block is written or read.
constexpr std::uint8_t kBlockWindow = AVERLIN_ISSP_BLOCK_WINDOW;

}  // namespace

TargetOperations::TargetOperations(VectorTransmitter& transmitter, VectorTables& tables,
                                   TransmitterState state, TextPanel& panel)
    : transmitter_(transmitter), tables_(tables), state_(state), panel_(panel) {}

void TargetOperations::InitializeTarget() {
    transmitter_.SendVectors(true, tables_.VecInit1);
    transmitter_.WaitAndPoll(ChipOperation::kCalibrate);
    transmitter_.ClockZeros();
    Send(tables_.VecInit2);
    transmitter_.WaitAndPoll(ChipOperation::kTableRead);  // the calibration table
    transmitter_.ClockZeros();
    Send(tables_.VecInit3);
}

void TargetOperations::ReadSiliconId() {
    Send(tables_.VecIdSetup);
    transmitter_.WaitAndPoll(ChipOperation::kTableRead);  // the ID table
    if (state_.abortCode != kAbortNone) {
        return;
    }
    transmitter_.ClockZeros();
    transmitter_.ReadExchange(tables_.VecReadF8);
    // The reply at 0xF9 replaces the one at 0xF8, which is never looked at.
    transmitter_.ReadExchange(tables_.VecReadF9);
    state_.lastResult = DecodeReadByte(state_.readWords);
    if (state_.abortCode != kAbortNone) {
        return;
    }
    const auto id = static_cast<std::uint32_t>(state_.lastResult);
    panel_.SetText(TextBox::Text_BrdDat, text_.Clear().Append("ChipID = ").AppendHex2(id).View());
    panel_.Repaint(TextBox::Text_BrdDat);
    panel_.SetText(TextBox::Text_Stat, text_.Clear().Append("ID:").AppendHex2(id).View());
    panel_.Repaint(TextBox::Text_Stat);
}

void TargetOperations::EraseTarget() {
    Send(tables_.VecFlashPrep);
    Send(tables_.VecErase);
    transmitter_.WaitAndPoll(ChipOperation::kEraseAll);
    transmitter_.ClockZeros();
    if (state_.abortCode == kAbortNone) {
        panel_.SetText(TextBox::Text_Stat, "ERS-OK");
    }
}

void TargetOperations::ProgramBlock(std::uint8_t block, const TargetImage& image) {
    const std::size_t base = std::size_t{block} * kBlockSize;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        FillAddressField(tables_.VecWriteByte, static_cast<std::uint8_t>(kBlockWindow + i));
        FillDataField(tables_.VecWriteByte, image[base + i]);
        Send(tables_.VecWriteByte);
    }
    Send(tables_.VecFlashPrep);
    transmitter_.ClockZeros();
    FillDataField(tables_.VecSetBlock, block);
    Send(tables_.VecSetBlock);
    transmitter_.ClockZeros();
    Send(tables_.VecProgramBlock);
    transmitter_.WaitAndPoll(ChipOperation::kWriteBlock);
    transmitter_.ClockZeros();
}

void TargetOperations::ReadBlock(std::uint8_t block, std::span<std::uint8_t, 64> destination) {
    FillDataField(tables_.VecSetBlock, block);
    Send(tables_.VecSetBlock);
    transmitter_.ClockZeros();
    Send(tables_.VecReadBlock);
    transmitter_.WaitAndPoll(ChipOperation::kReadBlock);
    transmitter_.ClockZeros();
    // No abort test inside the loop: after a time-out each exchange still reads, headerless.
    for (std::size_t i = 0; i < destination.size(); ++i) {
        FillAddressField(tables_.VecReadByte, static_cast<std::uint8_t>(kBlockWindow + i));
        transmitter_.ReadExchange(tables_.VecReadByte);
        destination[i] = static_cast<std::uint8_t>(DecodeReadByte(state_.readWords));
    }
    if (state_.abortCode == kAbortNone) {
        ShowBlock(destination);
    }
}

void TargetOperations::ShowBlock(std::span<const std::uint8_t, 64> block) {
    const std::span<const std::uint8_t> bytes = block;
    text_.Assign([&](std::span<char> out) {
        return FormatHexDump(bytes, 0, static_cast<std::int16_t>(bytes.size()), out);
    });
    panel_.SetText(TextBox::Text_BrdDat, text_.View());
    panel_.Repaint(TextBox::Text_BrdDat);
}

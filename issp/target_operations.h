#pragma once

#include <cstdint>
#include <span>

#include "image/hex_dump.h"
#include "image/target_image.h"
#include "issp/block_operations.h"
#include "issp/text_buffer.h"
#include "issp/text_panel.h"
#include "issp/vector_tables.h"
#include "issp/vector_transmitter.h"

// The ISSP procedures of the programmer, each a fixed sequence of tables sent through the
// transmitter. None resets AbortCode; after a time-out their sends do nothing, and they test
// AbortCode only where a text would otherwise be shown or a read would start.
class TargetOperations final : public BlockOperations {
public:
    TargetOperations(VectorTransmitter& transmitter, VectorTables& tables, TransmitterState state,
                     TextPanel& panel);

    // The three initialisation tables; the first one framed by the launch sequence.
    void InitializeTarget();
    // Reads the ID byte at 0xF9 into LastResult and shows "ChipID = XX" in Text_BrdDat and
    // "ID:XX" in Text_Stat, each repainted; shows nothing after a time-out.
    void ReadSiliconId();
    // Bulk erase; "ERS-OK" in Text_Stat (not repainted) when no time-out occurred.
    void EraseTarget();
    void ProgramBlock(std::uint8_t block, const TargetImage& image) override;
    void ReadBlock(std::uint8_t block, std::span<std::uint8_t, 64> destination) override;
    // Shows the dump of a block read back (labelled from address 0) in Text_BrdDat, repainted.
    void ShowBlock(std::span<const std::uint8_t, 64> bytes);

private:
    void Send(std::span<const std::uint8_t> table) { transmitter_.SendVectors(false, table); }

    VectorTransmitter& transmitter_;
    VectorTables& tables_;
    TransmitterState state_;
    TextPanel& panel_;
    // Room for a block's dump, which is longer than "ChipID = XX".
    TextBuffer<HexDumpLength(static_cast<int>(kBlockSize))> text_;
};

#pragma once

#include <cstdint>
#include <span>

#include "board/board_commands.h"
#include "issp/block_operations.h"
#include "issp/fast_tables.h"
#include "issp/target_operations.h"
#include "issp/vector_transmitter.h"

// The version of the firmware's fast mode that this host speaks.
inline constexpr std::int32_t kFastModeVersion = AVERLIN_FAST_VERSION;

// The per-block procedures run by the board's firmware (the fast mode): a block's 64 bytes go as
// one bulk transfer and one request has the firmware send the block's whole ISSP sequence (or it
// reads the block and the 64 bytes come back as one bulk transfer). The firmware's table area is
// loaded from the host's tables before the first block. A status other than OK ends the command
// as a handshake that timed out does; a read that brings fewer than 64 bytes, as a read exchange
// that did. While AbortCode is not 0 nothing is sent.
class FastBlockOperations final : public BlockOperations {
public:
    FastBlockOperations(BoardCommands& board, VectorTransmitter& transmitter,
                        TargetOperations& described, const VectorTables& tables,
                        TransmitterState state);

    void ProgramBlock(std::uint8_t block, const TargetImage& image) override;
    void ReadBlock(std::uint8_t block, std::span<std::uint8_t, 64> destination) override;

private:
    // The table area, in requests of at most 64 bytes, the first time a block needs it.
    void LoadTables();
    // Whether the firmware's answer says it finished; otherwise the handshake's time-out.
    bool Finished(std::int32_t status);

    BoardCommands& board_;
    VectorTransmitter& transmitter_;
    TargetOperations& described_;
    const VectorTables& tables_;
    TransmitterState state_;
    bool tablesLoaded_ = false;
    std::uint32_t bulkBytesReturned_ = 0;
};

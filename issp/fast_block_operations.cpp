#include "issp/fast_block_operations.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::size_t kBlockBytes = AVERLIN_ISSP_BLOCK_BYTES;
constexpr std::size_t kTablesPerRequest = AVERLIN_FAST_TABLES_MAX_TRANSFER;

}  // namespace

FastBlockOperations::FastBlockOperations(BoardCommands& board, VectorTransmitter& transmitter,
                                         TargetOperations& described, const VectorTables& tables,
                                         TransmitterState state)
    : board_(board),
      transmitter_(transmitter),
      described_(described),
      tables_(tables),
      state_(state) {}

void FastBlockOperations::LoadTables() {
    if (tablesLoaded_) {
        return;
    }
    const FastTableArea area = PackFastTables(tables_);
    for (std::size_t offset = 0; offset < area.size(); offset += kTablesPerRequest) {
        const std::size_t length = std::min(kTablesPerRequest, area.size() - offset);
        board_.LoadFastTables(static_cast<std::int32_t>(offset),
                              std::span<const std::uint8_t>(area).subspan(offset, length));
    }
    tablesLoaded_ = true;
}

bool FastBlockOperations::Finished(std::int32_t status) {
    if (status == AVERLIN_FAST_STATUS_OK) {
        return true;
    }
    transmitter_.HandshakeFailed();
    return false;
}

void FastBlockOperations::ProgramBlock(std::uint8_t block, const TargetImage& image) {
    if (state_.abortCode != kAbortNone) {
        return;
    }
    LoadTables();
    // A packet that does not arrive whole is the firmware's to report (its status for missing
    // data), as a send's lost bytes are the poll's in the described sequence.
    const std::uint8_t* data = image.data() + std::size_t{block} * kBlockBytes;
    board_.Channel().BulkWrite(board_.BoardHandle(), kBulkOutPipe, data, kBlockBytes,
                               bulkBytesReturned_);
    Finished(board_.FastProgramBlock(block));
}

void FastBlockOperations::ReadBlock(std::uint8_t block, std::span<std::uint8_t, 64> destination) {
    if (state_.abortCode != kAbortNone) {
        return;
    }
    LoadTables();
    if (!Finished(board_.FastReadBlock(block))) {
        return;
    }
    bulkBytesReturned_ = 0;
    const std::int32_t ok = board_.Channel().BulkRead(
        board_.BoardHandle(), kBulkInPipe, destination.data(),
        static_cast<std::uint32_t>(destination.size()), bulkBytesReturned_);
    if (ok == 0 || bulkBytesReturned_ < destination.size()) {
        transmitter_.TransmitFailed();
        return;
    }
    described_.ShowBlock(destination);
}

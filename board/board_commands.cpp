#include "board/board_commands.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "firmware/protocol.h"
#include "platform/messages.h"

namespace {

// The firmware's request numbers, written once in the header shared with the firmware.
constexpr std::int32_t kRequestSetOperatingMode = AVERLIN_REQUEST_SET_OPERATING_MODE;
constexpr std::int32_t kRequestWritePioPort = AVERLIN_REQUEST_WRITE_PIO_PORT;
constexpr std::int32_t kRequestReadPioPort = AVERLIN_REQUEST_READ_PIO_PORT;
constexpr std::int32_t kRequestLoadWaveform = AVERLIN_REQUEST_LOAD_WAVEFORM;
constexpr std::int32_t kRequestStopGpif = AVERLIN_REQUEST_STOP_GPIF;
constexpr std::int32_t kRequestSingleWrite = AVERLIN_REQUEST_SINGLE_WRITE;
constexpr std::int32_t kRequestTriggerGpif = AVERLIN_REQUEST_TRIGGER_GPIF;  // plus the kind

constexpr std::int32_t kRequestFastInfo = AVERLIN_REQUEST_FAST_INFO;
constexpr std::int32_t kRequestFastTables = AVERLIN_REQUEST_FAST_TABLES;
constexpr std::int32_t kRequestFastProgramBlock = AVERLIN_REQUEST_FAST_PROGRAM_BLOCK;
constexpr std::int32_t kRequestFastReadBlock = AVERLIN_REQUEST_FAST_READ_BLOCK;

constexpr std::uint32_t kResponseLength = AVERLIN_ANSWER_BYTES;
constexpr std::uint32_t kWaveformLength = AVERLIN_WAVEFORM_BYTES;

// The low `bits` bits of v, which is all of an argument that reaches the board.
std::int32_t Bits(std::int32_t v, unsigned bits) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & ((1u << bits) - 1u));
}

std::int32_t SignedWord(std::uint32_t word) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word));
}

}  // namespace

BoardCommands::BoardCommands(DriverChannel& channel, Host& host) : channel_(channel), host_(host) {}

void BoardCommands::OpenBoard() {
    boardHandle_ = channel_.OpenDevice(kBoardDeviceName);
    if (boardHandle_ < 0) {
        host_.ShowMessageBox(messages::kBoardNotFound, messages::kAppCaption);
        host_.EndProgram(kExitBoardFailure);
    }
}

void BoardCommands::CloseBoard() {
    channel_.CloseDevice(boardHandle_);
}

std::int32_t BoardCommands::SetOperatingMode(std::int32_t field1, std::int32_t field2,
                                             std::int32_t field3, std::int32_t field4,
                                             std::int32_t field5, std::int32_t field6,
                                             std::int32_t field7) {
    // Bit 13 stays 0: field 2 sits in bits 12-10.
    const auto modeWord = static_cast<std::uint32_t>(
        (Bits(field1, 2) << 14) | (Bits(field2, 3) << 10) | (Bits(field3, 2) << 8) |
        (Bits(field4, 2) << 6) | (Bits(field5, 2) << 4) | (Bits(field6, 2) << 2) | Bits(field7, 2));
    Request(kDirectionBoardToHost, kRequestSetOperatingMode, static_cast<std::int32_t>(modeWord), 0,
            responseBuffer_.data(), kResponseLength, messages::kSetOperatingModeFailed,
            messages::kBoardCaption);
    return SignedWord(modeWord);
}

std::int32_t BoardCommands::LoadWaveform(std::int32_t slot,
                                         std::span<const std::uint8_t, 32> waveform) {
    // The data stage only leaves the host; a copy spares casting away const.
    std::array<std::uint8_t, kWaveformLength> dataStage{};
    for (std::size_t i = 0; i < dataStage.size(); ++i) {
        dataStage[i] = waveform[i];
    }
    Request(kDirectionHostToBoard, kRequestLoadWaveform, 0, Bits(slot, 2), dataStage.data(),
            kWaveformLength, messages::kLoadWaveformFailed, messages::kBoardCaption);
    return 0;
}

std::int32_t BoardCommands::WritePioPort(std::int32_t port, std::int32_t value) {
    Request(kDirectionBoardToHost, kRequestWritePioPort, Bits(value, 8), Bits(port, 3),
            responseBuffer_.data(), kResponseLength, messages::kWritePioPortFailed,
            messages::kBoardCaption);
    // The board's answer is never passed on.
    responseBuffer_[1] = 0;
    responseBuffer_[0] = 0;
    return ResponseValue();
}

std::int32_t BoardCommands::ReadPioPort(std::int32_t port) {
    Request(kDirectionBoardToHost, kRequestReadPioPort, 0, Bits(port, 3), responseBuffer_.data(),
            kResponseLength, messages::kReadPioPortFailed, messages::kBoardCaption);
    return ResponseValue();
}

std::int32_t BoardCommands::SetGpifAdrCtl(std::int32_t selector, std::int32_t setting) {
    // Unsigned arithmetic: any selector wraps instead of overflowing.
    const std::uint32_t index =
        static_cast<std::uint32_t>(selector) * 16u + static_cast<std::uint32_t>(AVERLIN_PORT_GPIF);
    Request(kDirectionBoardToHost, kRequestWritePioPort, Bits(setting, 16),
            Bits(static_cast<std::int32_t>(index), 16), responseBuffer_.data(), kResponseLength,
            messages::kSetGpifAdrCtlFailed, messages::kBoardCaption);
    return ResponseValue();
}

std::int32_t BoardCommands::StopGpif() {
    Request(kDirectionBoardToHost, kRequestStopGpif, 0, 0, responseBuffer_.data(), kResponseLength,
            messages::kStopGpifFailed, messages::kBoardCaption);
    return ResponseValue();
}

std::int32_t BoardCommands::TriggerGpif(std::int32_t kind, std::int32_t count) {
    // floor(count / 65536) is the arithmetic shift, so a negative count keeps its high half.
    Request(kDirectionBoardToHost, kRequestTriggerGpif + Bits(kind, 2), Bits(count, 16),
            Bits(count >> 16, 16), responseBuffer_.data(), kResponseLength,
            messages::kTriggerGpifFailed, messages::kBoardCaption);
    return ResponseValue();
}

std::int32_t BoardCommands::SingleWrite(std::int32_t address, std::int32_t data) {
    // No data stage: the buffer goes along but is neither read nor written.
    Request(kDirectionBoardToHost, kRequestSingleWrite, Bits(data, 16), Bits(address, 5),
            responseBuffer_.data(), 0, messages::kSingleWriteFailed, messages::kSingleWriteCaption);
    return 0;
}

std::int32_t BoardCommands::FastModeVersion() {
    std::array<std::uint8_t, AVERLIN_ANSWER_BYTES> info{};
    std::uint32_t returned = 0;
    const std::int32_t result =
        channel_.VendorRequest(boardHandle_, kDirectionBoardToHost, 0, kRequestFastInfo, 0, 0,
                               info.data(), static_cast<std::uint32_t>(info.size()), returned);
    return result != 0 && returned == info.size() ? info[0] : 0;
}

std::int32_t BoardCommands::LoadFastTables(std::int32_t offset,
                                           std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, AVERLIN_FAST_TABLES_MAX_TRANSFER> dataStage{};
    const std::size_t length = std::min(bytes.size(), dataStage.size());
    std::copy_n(bytes.begin(), length, dataStage.begin());
    Request(kDirectionHostToBoard, kRequestFastTables, 0, Bits(offset, 16), dataStage.data(),
            static_cast<std::uint32_t>(length), messages::kFastRequestFailed,
            messages::kBoardCaption);
    return 0;
}

std::int32_t BoardCommands::FastProgramBlock(std::int32_t block) {
    Request(kDirectionBoardToHost, kRequestFastProgramBlock, Bits(block, 16), 0,
            responseBuffer_.data(), kResponseLength, messages::kFastRequestFailed,
            messages::kBoardCaption);
    return responseBuffer_[0];
}

std::int32_t BoardCommands::FastReadBlock(std::int32_t block) {
    Request(kDirectionBoardToHost, kRequestFastReadBlock, Bits(block, 16), 0,
            responseBuffer_.data(), kResponseLength, messages::kFastRequestFailed,
            messages::kBoardCaption);
    return responseBuffer_[0];
}

void BoardCommands::Request(std::int32_t direction, std::int32_t request, std::int32_t value,
                            std::int32_t index, std::uint8_t* buffer, std::uint32_t length,
                            std::string_view message, std::string_view caption) {
    const std::int32_t result = channel_.VendorRequest(
        boardHandle_, direction, 0, request, value, index, buffer, length, requestBytesReturned_);
    if (result == 0) {
        host_.ShowMessageBox(message, caption);
        CloseBoard();
        host_.EndProgram(kExitBoardFailure);
    }
}

std::int32_t BoardCommands::ResponseValue() const {
    return SignedWord((static_cast<std::uint32_t>(responseBuffer_[1]) << 8) | responseBuffer_[0]);
}

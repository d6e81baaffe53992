// The transfers that LibusbChannel's operations put on the stand-in bus: SETUP packets and data
// stages, endpoints per pipe, whole-packet reads, and every failure turned into the result 0.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "bus_rig.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using usb_stand_in::BoardEndpoints;
using usb_stand_in::Device;
using usb_stand_in::Endpoint;
using usb_stand_in::Kind;
using usb_stand_in::Transfer;

constexpr std::uint8_t kBulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr std::uint8_t kFill = 0xEE;

std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t start = 1) {
    std::vector<std::uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

// --- SETUP packets. ---

struct SetupCase {
    const char* label;
    std::int32_t direction, recipient, request, value, index;
    std::uint32_t length;
    SetupPacket expected;
};

const SetupCase kSetupCases[] = {
    {.label = "OperatingMode",
     .direction = 1,
     .recipient = 0,
     .request = 0x00,
     .value = 0x8955,
     .index = 0,
     .length = 2,
     .expected = {0xC0, 0x00, 0x8955, 0x0000, 2}},
    {.label = "PioPort0Gets08",
     .direction = 1,
     .recipient = 0,
     .request = 0x02,
     .value = 0x08,
     .index = 0,
     .length = 2,
     .expected = {0xC0, 0x02, 0x0008, 0x0000, 2}},
    {.label = "WaveformSlot3",
     .direction = 0,
     .recipient = 0,
     .request = 0x05,
     .value = 0,
     .index = 3,
     .length = 32,
     .expected = {0x40, 0x05, 0x0000, 0x0003, 32}},
    {.label = "SingleWriteWithoutDataStage",
     .direction = 1,
     .recipient = 0,
     .request = 0x08,
     .value = 0,
     .index = 0,
     .length = 0,
     .expected = {0xC0, 0x08, 0x0000, 0x0000, 0}},
    {.label = "TriggerCountAcrossValueAndIndex",
     .direction = 1,
     .recipient = 0,
     .request = 0x12,
     .value = 65536 + 12,
     .index = 1,
     .length = 2,
     .expected = {0xC0, 0x12, 0x000C, 0x0001, 2}},
    {.label = "WideValueAndIndexKeepLow16Bits",
     .direction = 1,
     .recipient = 0,
     .request = 0x03,
     .value = 0x7FFF1234,
     .index = -1,
     .length = 2,
     .expected = {0xC0, 0x03, 0x1234, 0xFFFF, 2}},
    {.label = "WideRequestKeepsLow8Bits",
     .direction = 1,
     .recipient = 0,
     .request = 0x1F2,
     .value = 0,
     .index = 0,
     .length = 2,
     .expected = {0xC0, 0xF2, 0x0000, 0x0000, 2}},
    {.label = "WideDirectionKeepsLow8Bits",
     .direction = 0x101,
     .recipient = 0,
     .request = 0x03,
     .value = 0,
     .index = 5,
     .length = 2,
     .expected = {0xC0, 0x03, 0x0000, 0x0005, 2}},
    {.label = "RecipientInterface",
     .direction = 1,
     .recipient = 1,
     .request = 0x03,
     .value = 0,
     .index = 5,
     .length = 2,
     .expected = {0xC1, 0x03, 0x0000, 0x0005, 2}},
    {.label = "RecipientEndpointOut",
     .direction = 0,
     .recipient = 2,
     .request = 0x05,
     .value = 0,
     .index = 1,
     .length = 32,
     .expected = {0x42, 0x05, 0x0000, 0x0001, 32}},
    {.label = "WideRecipientKeepsItsBits",
     .direction = 1,
     .recipient = 0x121,
     .request = 0x03,
     .value = 0,
     .index = 5,
     .length = 2,
     .expected = {0xC1, 0x03, 0x0000, 0x0005, 2}},
    {.label = "LongestDataStage",
     .direction = 0,
     .recipient = 0,
     .request = 0x05,
     .value = 0,
     .index = 0,
     .length = 65535,
     .expected = {0x40, 0x05, 0x0000, 0x0000, 0xFFFF}},
};

class SetupTest : public BusRig, public testing::WithParamInterface<SetupCase> {};

TEST_P(SetupTest, OneControlTransferWithTheMaskedSetupPacket) {
    const SetupCase& c = GetParam();
    const DeviceHandle handle = OpenBoardOn(nullptr);
    std::vector<std::uint8_t> buffer = Pattern(65536);
    std::uint32_t bytes = 0;

    channel->VendorRequest(handle, c.direction, c.recipient, c.request, c.value, c.index,
                           buffer.data(), c.length, bytes);

    ASSERT_EQ(Bus().transfers.size(), 1u);
    const Transfer& t = Bus().transfers[0];
    EXPECT_EQ(t.kind, Kind::kControl);
    EXPECT_EQ(t.setup.bmRequestType, c.expected.bmRequestType);
    EXPECT_EQ(t.setup.bRequest, c.expected.bRequest);
    EXPECT_EQ(t.setup.wValue, c.expected.wValue);
    EXPECT_EQ(t.setup.wIndex, c.expected.wIndex);
    EXPECT_EQ(t.setup.wLength, c.expected.wLength);
    EXPECT_EQ(t.timeout, LibusbChannel::kTransferTimeoutMilliseconds);
    const bool out = (c.expected.bmRequestType & 0x80) == 0;
    if (out) {
        EXPECT_THAT(t.sent, ElementsAreArray(buffer.data(), c.length)) << "the data stage";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupTest, testing::ValuesIn(kSetupCases), LabelName());

TEST_F(BusRig, ADataStageThatDoesNotFitWLengthIsRefusedBeforeTheBus) {
    const DeviceHandle handle = OpenBoardOn(nullptr);
    std::vector<std::uint8_t> buffer(65536);
    std::uint32_t bytes = 7;
    EXPECT_EQ(channel->VendorRequest(handle, 0, 0, 5, 0, 0, buffer.data(), 65536, bytes), 0);
    EXPECT_EQ(channel->VendorRequest(handle, 1, 0, 3, 0, 5, nullptr, 2, bytes), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_THAT(Bus().transfers, IsEmpty());
}

TEST_F(BusRig, EveryTransferIsBoundedByTheTimeOut) {
    static_assert(LibusbChannel::kTransferTimeoutMilliseconds > 0, "0 would wait for ever");
    Device device;
    device.pendingIn.assign(24, 0x55);
    const DeviceHandle handle = OpenBoardOn(nullptr, device);
    std::array<std::uint8_t, 44> buffer{};
    std::uint32_t bytes = 0;
    channel->VendorRequest(handle, 1, 0, 3, 0, 5, buffer.data(), 2, bytes);
    channel->VendorRequest(handle, 0, 0, 5, 0, 1, buffer.data(), 32, bytes);
    channel->BulkWrite(handle, 2, buffer.data(), 44, bytes);
    channel->BulkRead(handle, 3, buffer.data(), 24, bytes);
    channel->BulkRead(handle, 3, buffer.data(), 24, bytes);  // nothing left: the device NAKs
    ASSERT_EQ(Bus().transfers.size(), 5u);
    for (const Transfer& t : Bus().transfers) {
        EXPECT_EQ(t.timeout, LibusbChannel::kTransferTimeoutMilliseconds);
    }
}

// --- Pipes: the index of the endpoint descriptor in the interface. ---

struct PipeCase {
    const char* label;
    bool write;
    std::int16_t pipe;
    int endpoint;  // -1: refused before the bus
};

const PipeCase kPipeCases[] = {
    {.label = "WriteOnPipe2", .write = true, .pipe = 2, .endpoint = 0x04},
    {.label = "ReadOnPipe3", .write = false, .pipe = 3, .endpoint = 0x88},
    {.label = "WriteOnPipe0", .write = true, .pipe = 0, .endpoint = 0x01},
    {.label = "ReadOnPipe1", .write = false, .pipe = 1, .endpoint = 0x81},
    {.label = "WriteOnInPipe3", .write = true, .pipe = 3, .endpoint = -1},
    {.label = "ReadOnOutPipe2", .write = false, .pipe = 2, .endpoint = -1},
    {.label = "ReadOnInterruptPipe4", .write = false, .pipe = 4, .endpoint = -1},
    {.label = "WriteBeyondThePipes", .write = true, .pipe = 5, .endpoint = -1},
    {.label = "ReadOnNegativePipe", .write = false, .pipe = -1, .endpoint = -1},
    {.label = "WriteOnHugePipe", .write = true, .pipe = 0x7FFF, .endpoint = -1},
};

class PipeTest : public BusRig, public testing::WithParamInterface<PipeCase> {};

TEST_P(PipeTest, EachPipeIsItsEndpoint) {
    const PipeCase& c = GetParam();
    Device device;
    device.endpoints = {{0x01, kBulk, 64},
                        {0x81, kBulk, 64},
                        {0x04, kBulk, 512},
                        {0x88, kBulk, 512},
                        {0x83, LIBUSB_TRANSFER_TYPE_INTERRUPT, 64}};
    device.pendingIn.assign(24, 0x55);
    const DeviceHandle handle = OpenBoardOn(nullptr, device);
    std::array<std::uint8_t, 24> buffer{};
    std::uint32_t bytes = 0;

    const std::int32_t result = c.write
                                    ? channel->BulkWrite(handle, c.pipe, buffer.data(), 22, bytes)
                                    : channel->BulkRead(handle, c.pipe, buffer.data(), 24, bytes);

    if (c.endpoint < 0) {
        EXPECT_EQ(result, 0);
        EXPECT_THAT(Bus().transfers, IsEmpty());
        return;
    }
    ASSERT_EQ(Bus().transfers.size(), 1u);
    EXPECT_EQ(Bus().transfers[0].kind, Kind::kBulk);
    EXPECT_EQ(Bus().transfers[0].endpoint, c.endpoint);
    if (c.write) {
        EXPECT_THAT(Bus().transfers[0].sent, ElementsAreArray(buffer.data(), 22));
    } else {
        EXPECT_NE(result, 0);
        EXPECT_THAT(buffer, Each(0x55));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeTest, testing::ValuesIn(kPipeCases), LabelName());

// --- Bulk reads: whole packets in, at most the length asked out. ---

struct ReadCase {
    const char* label;
    std::uint16_t packetSize;
    std::uint32_t length;
    int hostBuffer;  // what the channel asks libusb for
};

const ReadCase kReadCases[] = {
    {.label = "ShortReadOnHighSpeed", .packetSize = 512, .length = 24, .hostBuffer = 512},
    {.label = "ShortReadOnFullSpeed", .packetSize = 64, .length = 24, .hostBuffer = 64},
    {.label = "ExactlyOnePacket", .packetSize = 64, .length = 64, .hostBuffer = 64},
    {.label = "OneByteIntoASecondPacket", .packetSize = 64, .length = 65, .hostBuffer = 128},
    {.label = "TwoPacketsAndABit", .packetSize = 512, .length = 1025, .hostBuffer = 1536},
    {.label = "SmallPackets", .packetSize = 8, .length = 24, .hostBuffer = 24},
    {.label = "PacketsThatDoNotDivide", .packetSize = 10, .length = 24, .hostBuffer = 30},
};

class ReadTest : public BusRig, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, AsksForWholePacketsAndHandsBackAtMostTheLength) {
    const ReadCase& c = GetParam();
    Device device;
    device.endpoints = BoardEndpoints(c.packetSize);
    const std::vector<std::uint8_t> answer = Pattern(static_cast<std::size_t>(c.hostBuffer));
    device.pendingIn.assign(answer.begin(), answer.end());  // the board fills every packet
    const DeviceHandle handle = OpenBoardOn(nullptr, device);
    std::vector<std::uint8_t> buffer(c.length + 16, kFill);
    std::uint32_t bytes = 0;

    EXPECT_NE(channel->BulkRead(handle, 3, buffer.data(), c.length, bytes), 0);

    ASSERT_EQ(Bus().transfers.size(), 1u);
    EXPECT_EQ(Bus().transfers[0].length, c.hostBuffer);
    EXPECT_EQ(bytes, c.length);
    EXPECT_THAT(std::vector(buffer.begin(), buffer.begin() + c.length),
                ElementsAreArray(answer.data(), c.length));
    EXPECT_THAT(std::vector(buffer.begin() + c.length, buffer.end()), Each(kFill))
        << "nothing is written past the length asked";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTest, testing::ValuesIn(kReadCases), LabelName());

TEST_F(BusRig, TheBusOverflowsAHostBufferShorterThanThePacket) {
    // Why the channel reads whole packets: a 24-byte buffer cannot take a 512-byte packet.
    Device device;
    device.pendingIn.assign(512, 0x55);
    AddDevice(device);
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), LIBUSB_SUCCESS);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(context, &list), 1);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(libusb_open(list[0], &handle), LIBUSB_SUCCESS);
    libusb_free_device_list(list, 1);
    ASSERT_EQ(libusb_claim_interface(handle, 0), LIBUSB_SUCCESS);
    std::array<std::uint8_t, 24> buffer{};
    int transferred = 0;

    EXPECT_EQ(libusb_bulk_transfer(handle, 0x86, buffer.data(), 24, &transferred, 1),
              LIBUSB_ERROR_OVERFLOW);

    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(context);
    EXPECT_TRUE(Bus().AllReturned());
}

TEST_F(BusRig, AnAnswerLongerThanAPacketStaysForTheNextRead) {
    Device device;
    const std::vector<std::uint8_t> answer = Pattern(600);
    device.pendingIn.assign(answer.begin(), answer.end());
    const DeviceHandle handle = OpenBoardOn(nullptr, device);
    std::array<std::uint8_t, 24> first{};
    std::array<std::uint8_t, 24> second{};
    std::uint32_t bytes = 0;

    EXPECT_NE(channel->BulkRead(handle, 3, first.data(), 24, bytes), 0);
    EXPECT_NE(channel->BulkRead(handle, 3, second.data(), 24, bytes), 0);

    EXPECT_THAT(first, ElementsAreArray(answer.data(), 24));
    EXPECT_THAT(second, ElementsAreArray(answer.data() + 512, 24));
    EXPECT_EQ(Bus().transfers[1].transferred, 88);
}

TEST_F(BusRig, AShortAnswerSucceedsAndLeavesTheRestOfTheBuffer) {
    Device device;
    device.pendingIn.assign(10, 0x55);
    const DeviceHandle handle = OpenBoardOn(nullptr, device);
    std::array<std::uint8_t, 24> buffer{};
    buffer.fill(kFill);
    std::uint32_t bytes = 0;

    EXPECT_NE(channel->BulkRead(handle, 3, buffer.data(), 24, bytes), 0);

    EXPECT_EQ(bytes, 10u);
    EXPECT_THAT(std::vector(buffer.begin(), buffer.begin() + 10), Each(0x55));
    EXPECT_THAT(std::vector(buffer.begin() + 10, buffer.end()), Each(kFill));
}

TEST_F(BusRig, NoAnswerIsATimeOutAndResultZero) {
    const DeviceHandle handle = OpenBoardOn(nullptr);
    std::array<std::uint8_t, 24> buffer{};
    buffer.fill(kFill);
    std::uint32_t bytes = 9;
    EXPECT_EQ(channel->BulkRead(handle, 3, buffer.data(), 24, bytes), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_THAT(buffer, Each(kFill));
    ASSERT_EQ(Bus().transfers.size(), 1u);
    EXPECT_EQ(Bus().transfers[0].result, LIBUSB_ERROR_TIMEOUT);
}

// --- Failures: every libusb error, a short transfer and a vanished device give 0. ---

enum class Operation { kControlIn, kControlOut, kBulkWrite, kBulkRead };

struct OperationRun {
    Outcome outcome;
    std::array<std::uint8_t, 32> buffer{};
};

// Runs the operation on a board that accepts it; the operation under test is transfer 2.
OperationRun RunOperation(LibusbChannel& channel, DeviceHandle handle, Operation operation) {
    OperationRun run;
    std::array<std::uint8_t, 2> answer{};
    std::uint32_t bytes = 0;
    // Transfer 1 makes the board ready: a write transfer of 11 words waits for its bytes.
    channel.VendorRequest(handle, 1, 0, 0x10, 11, 0, answer.data(), 2, bytes);
    run.buffer.fill(kFill);
    std::array<std::uint8_t, 32> data = {};
    for (std::size_t i = 0; i < data.size(); i += 2) {
        data[i] = static_cast<std::uint8_t>((i / 2) & 1);
    }
    switch (operation) {
        case Operation::kControlIn:  // read PIO port 5
            run.outcome.result = channel.VendorRequest(handle, 1, 0, 0x03, 0, 5, run.buffer.data(),
                                                       2, run.outcome.bytes);
            break;
        case Operation::kControlOut:  // load waveform slot 2
            run.outcome.result =
                channel.VendorRequest(handle, 0, 0, 0x05, 0, 2, data.data(), 32, run.outcome.bytes);
            break;
        case Operation::kBulkWrite:
            run.outcome.result = channel.BulkWrite(handle, 2, data.data(), 22, run.outcome.bytes);
            break;
        case Operation::kBulkRead:
            run.outcome.result =
                channel.BulkRead(handle, 3, run.buffer.data(), 24, run.outcome.bytes);
            break;
    }
    return run;
}

const char* OperationName(Operation operation) {
    switch (operation) {
        case Operation::kControlIn:
            return "ControlIn";
        case Operation::kControlOut:
            return "ControlOut";
        case Operation::kBulkWrite:
            return "BulkWrite";
        case Operation::kBulkRead:
            return "BulkRead";
    }
    return "?";
}

constexpr Operation kOperations[] = {Operation::kControlIn, Operation::kControlOut,
                                     Operation::kBulkWrite, Operation::kBulkRead};

constexpr int kUsbErrors[] = {
    LIBUSB_ERROR_IO,          LIBUSB_ERROR_INVALID_PARAM, LIBUSB_ERROR_ACCESS,
    LIBUSB_ERROR_NO_DEVICE,   LIBUSB_ERROR_NOT_FOUND,     LIBUSB_ERROR_BUSY,
    LIBUSB_ERROR_TIMEOUT,     LIBUSB_ERROR_OVERFLOW,      LIBUSB_ERROR_PIPE,
    LIBUSB_ERROR_INTERRUPTED, LIBUSB_ERROR_NO_MEM,        LIBUSB_ERROR_NOT_SUPPORTED,
    LIBUSB_ERROR_OTHER,
};

// A board behind the stand-in with 24 bytes waiting on its IN pipe.
class FailureTest : public BusRig {
protected:
    FailureTest() {
        Device device;
        device.pendingIn.assign(24, 0x55);
        handle = OpenBoardOn(&board, device);
    }
    VirtualBoard board;
    DeviceHandle handle = kInvalidDeviceHandle;
};

class EveryOperation : public FailureTest, public testing::WithParamInterface<Operation> {};

TEST_P(EveryOperation, SucceedsOnABoardThatTakesIt) {
    const OperationRun run = RunOperation(*channel, handle, GetParam());
    EXPECT_NE(run.outcome.result, 0);
    EXPECT_GT(run.outcome.bytes, 0u);
    ASSERT_EQ(Bus().transfers.size(), 2u);
    EXPECT_GE(Bus().transfers[1].result, 0);
}

TEST_P(EveryOperation, ShortTransferOfOutDataIsAFailureAndOfInDataIsNot) {
    Bus().faults.shortAtTransfer = 2;
    const OperationRun run = RunOperation(*channel, handle, GetParam());
    const bool out = GetParam() == Operation::kControlOut || GetParam() == Operation::kBulkWrite;
    if (out) {
        EXPECT_EQ(run.outcome.result, 0) << "a short write";
    } else {
        EXPECT_NE(run.outcome.result, 0) << "a short answer is not detected";
        EXPECT_EQ(run.outcome.bytes, GetParam() == Operation::kControlIn ? 1u : 23u);
    }
}

TEST_P(EveryOperation, AVanishedDeviceGivesZeroAndNoRetry) {
    Bus().faults.vanishAtTransfer = 2;
    const OperationRun run = RunOperation(*channel, handle, GetParam());
    EXPECT_EQ(run.outcome.result, 0);
    EXPECT_EQ(run.outcome.bytes, 0u);
    EXPECT_THAT(run.buffer, Each(kFill));
    EXPECT_EQ(Bus().transfers.size(), 2u) << "tried once";
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryOperation, testing::ValuesIn(kOperations),
                         [](const auto& param) { return std::string(OperationName(param.param)); });

class EveryError : public FailureTest,
                   public testing::WithParamInterface<std::tuple<Operation, int>> {};

TEST_P(EveryError, GivesResultZeroAndTouchesNothing) {
    const auto [operation, error] = GetParam();
    Bus().faults.errorAtTransfer[2] = error;
    const OperationRun run = RunOperation(*channel, handle, operation);
    EXPECT_EQ(run.outcome.result, 0);
    EXPECT_EQ(run.outcome.bytes, 0u);
    EXPECT_THAT(run.buffer, Each(kFill));
    ASSERT_EQ(Bus().transfers.size(), 2u) << "tried once";
    EXPECT_EQ(Bus().transfers[1].result, error);
}

INSTANTIATE_TEST_SUITE_P(Errors, EveryError,
                         testing::Combine(testing::ValuesIn(kOperations),
                                          testing::ValuesIn(kUsbErrors)),
                         [](const auto& param) {
                             return std::string(OperationName(std::get<0>(param.param))) + "_" +
                                    std::to_string(-std::get<1>(param.param));
                         });

TEST_F(FailureTest, ARequestTheBoardStallsGivesZero) {
    std::array<std::uint8_t, 2> answer{};
    std::uint32_t bytes = 0;
    EXPECT_EQ(channel->VendorRequest(handle, 1, 0, 0x4F, 0, 0, answer.data(), 2, bytes), 0);
    ASSERT_EQ(Bus().transfers.size(), 1u);
    EXPECT_EQ(Bus().transfers[0].result, LIBUSB_ERROR_PIPE);
}

}  // namespace

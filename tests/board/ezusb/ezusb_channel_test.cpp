#include "board/ezusb/ezusb_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

// What the channel handed to kernel32, as the fake calls below saw it.
struct SeenCalls {
    int creates = 0;
    std::string path;
    DWORD access = 0;
    DWORD share = 0;
    bool security = false;
    DWORD disposition = 0;
    DWORD flags = 0;
    bool templateFile = false;
    HANDLE createResult = nullptr;

    int controls = 0;
    HANDLE controlHandle = nullptr;
    DWORD code = 0;
    std::vector<std::uint8_t> input;
    void* output = nullptr;
    DWORD outputSize = 0;
    bool bytesReturnedGiven = false;
    bool overlapped = false;
    DWORD bytesToReport = 0;
    BOOL controlResult = TRUE;

    int closes = 0;
    HANDLE closedHandle = nullptr;
    BOOL closeResult = TRUE;

    int lastErrorCalls = 0;
    DWORD lastError = ERROR_SUCCESS;
};

SeenCalls seen;

HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE templateFile) {
    ++seen.creates;
    seen.path = path;
    seen.access = access;
    seen.share = share;
    seen.security = security != nullptr;
    seen.disposition = disposition;
    seen.flags = flags;
    seen.templateFile = templateFile != nullptr;
    return seen.createResult;
}

BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputSize,
                                LPVOID output, DWORD outputSize, LPDWORD bytesReturned,
                                LPOVERLAPPED overlapped) {
    ++seen.controls;
    seen.controlHandle = handle;
    seen.code = code;
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    seen.input.assign(bytes, bytes + inputSize);
    seen.output = output;
    seen.outputSize = outputSize;
    seen.bytesReturnedGiven = bytesReturned != nullptr;
    if (bytesReturned != nullptr) {
        *bytesReturned = seen.bytesToReport;
    }
    seen.overlapped = overlapped != nullptr;
    return seen.controlResult;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    ++seen.closes;
    seen.closedHandle = handle;
    return seen.closeResult;
}

DWORD WINAPI FakeGetLastError() {
    ++seen.lastErrorCalls;
    return seen.lastError;
}

HANDLE HandleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

class EzusbChannelTest : public testing::Test {
protected:
    void SetUp() override { seen = SeenCalls{}; }

    EzusbChannel channel{Win32DeviceCalls{&FakeCreateFileA, &FakeDeviceIoControl, &FakeCloseHandle,
                                          &FakeGetLastError}};
};

TEST(EzusbChannelOnThisMachine, OpeningAMissingBoardGivesANegativeHandleAndSaysWhy) {
    EzusbChannel real;
    EXPECT_LT(real.OpenDevice("Ezusb-0"), 0);
    EXPECT_EQ(real.LastOpenFailure(), OpenFailure::kNoDevice);
    EXPECT_EQ(real.LastOpenWindowsError(), "ERROR_FILE_NOT_FOUND");
}

TEST_F(EzusbChannelTest, AFailedOpenKeepsTheReasonOfItsWindowsError) {
    struct Case {
        DWORD error;
        OpenFailure failure;
        const char* name;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, OpenFailure::kNoDevice, "ERROR_FILE_NOT_FOUND"},
        {ERROR_PATH_NOT_FOUND, OpenFailure::kNoDevice, "ERROR_PATH_NOT_FOUND"},
        {ERROR_DEVICE_NOT_CONNECTED, OpenFailure::kNoDevice, "ERROR_DEVICE_NOT_CONNECTED"},
        {ERROR_ACCESS_DENIED, OpenFailure::kAccessDenied, "ERROR_ACCESS_DENIED"},
        {ERROR_SHARING_VIOLATION, OpenFailure::kBusy, "ERROR_SHARING_VIOLATION"},
        {ERROR_BUSY, OpenFailure::kBusy, "ERROR_BUSY"},
        {ERROR_GEN_FAILURE, OpenFailure::kUsbFailure, "ERROR_GEN_FAILURE"},
        {12345, OpenFailure::kUsbFailure, "Windows error 12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.createResult = INVALID_HANDLE_VALUE;
        seen.lastError = c.error;
        EXPECT_EQ(channel.OpenDevice("Ezusb-0"), -1);
        EXPECT_EQ(channel.LastOpenFailure(), c.failure);
        EXPECT_EQ(channel.LastOpenWindowsError(), c.name);
    }
    // A successful open asks for no error and forgets the last one.
    seen.lastErrorCalls = 0;
    seen.createResult = HandleOf(0x1A4);
    EXPECT_EQ(channel.OpenDevice("Ezusb-0"), 0x1A4);
    EXPECT_EQ(seen.lastErrorCalls, 0);
    EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kNone);
    EXPECT_EQ(channel.LastOpenWindowsError(), "");
}

TEST_F(EzusbChannelTest, OpensTheDevicePathForSharedReadAndWriteWithoutOverlappedIo) {
    seen.createResult = HandleOf(0x1A4);
    channel.OpenDevice("Ezusb-0");
    EXPECT_EQ(seen.creates, 1);
    EXPECT_EQ(seen.path, "\\\\.\\Ezusb-0");
    EXPECT_EQ(seen.access, 0xC0000000u);  // GENERIC_READ | GENERIC_WRITE
    EXPECT_EQ(seen.share, 3u);
    EXPECT_FALSE(seen.security);
    EXPECT_EQ(seen.disposition, 3u);  // OPEN_EXISTING
    EXPECT_EQ(seen.flags, 0u);
    EXPECT_FALSE(seen.templateFile);
}

struct HandleCase {
    std::intptr_t win32;
    DeviceHandle device;
};

class EzusbHandleTest : public EzusbChannelTest, public testing::WithParamInterface<HandleCase> {};

TEST_P(EzusbHandleTest, OpenReturnsTheHandleUnchanged) {
    seen.createResult = HandleOf(GetParam().win32);
    EXPECT_EQ(channel.OpenDevice("Ezusb-0"), GetParam().device);
}

TEST_P(EzusbHandleTest, EveryOperationPassesTheHandleBack) {
    const HANDLE expected = HandleOf(GetParam().win32);
    std::array<std::uint8_t, 2> buffer{};
    std::uint32_t bytesReturned = 0;
    channel.VendorRequest(GetParam().device, 1, 0, 0, 0, 0, buffer.data(), 2, bytesReturned);
    EXPECT_EQ(seen.controlHandle, expected);
    seen.controlHandle = nullptr;
    channel.BulkWrite(GetParam().device, 2, buffer.data(), 2, bytesReturned);
    EXPECT_EQ(seen.controlHandle, expected);
    seen.controlHandle = nullptr;
    channel.BulkRead(GetParam().device, 3, buffer.data(), 2, bytesReturned);
    EXPECT_EQ(seen.controlHandle, expected);
    channel.CloseDevice(GetParam().device);
    EXPECT_EQ(seen.closedHandle, expected);
}

INSTANTIATE_TEST_SUITE_P(Handles, EzusbHandleTest,
                         testing::Values(HandleCase{0x1A4, 0x1A4},
                                         HandleCase{0x7FFFFFFC, 0x7FFFFFFC}, HandleCase{-1, -1}),
                         [](const auto& row) { return "Handle" + NumberName(row.param.win32); });

TEST_F(EzusbChannelTest, CloseReturnsZeroWhateverCloseHandleSays) {
    for (const BOOL closeResult : {TRUE, FALSE}) {
        seen.closeResult = closeResult;
        EXPECT_EQ(channel.CloseDevice(0x1A4), 0);
    }
    EXPECT_EQ(seen.closes, 2);
    EXPECT_EQ(seen.controls, 0);
}

struct VendorCase {
    const char* what;
    std::int32_t direction, recipient, request, value, index;
    std::uint32_t length;
    std::vector<std::uint8_t> record;
};

class EzusbVendorRequestTest : public EzusbChannelTest,
                               public testing::WithParamInterface<VendorCase> {};

TEST_P(EzusbVendorRequestTest, PassesCodeRecordAndDataStage) {
    const VendorCase& c = GetParam();
    std::array<std::uint8_t, 32> dataStage{};
    std::uint32_t bytesReturned = 0;
    seen.bytesToReport = c.length;
    channel.VendorRequest(0x1A4, c.direction, c.recipient, c.request, c.value, c.index,
                          dataStage.data(), c.length, bytesReturned);
    EXPECT_EQ(seen.controls, 1);
    EXPECT_EQ(seen.code, 0x00222059u);
    EXPECT_EQ(seen.input, c.record);
    EXPECT_EQ(seen.output, dataStage.data());
    EXPECT_EQ(seen.outputSize, c.length);
    EXPECT_TRUE(seen.bytesReturnedGiven);
    EXPECT_FALSE(seen.overlapped);
    EXPECT_EQ(bytesReturned, c.length);
}

const VendorCase kVendorCases[] = {
    {.what = "OperatingMode",
     .direction = 1,
     .recipient = 0,
     .request = 0,
     .value = 0x8955,
     .index = 0,
     .length = 2,
     .record = {1, 2, 0, 0, 0, 0, 0x55, 0x89, 0, 0}},
    {.what = "PioPort0Gets08",
     .direction = 1,
     .recipient = 0,
     .request = 2,
     .value = 0x08,
     .index = 0,
     .length = 2,
     .record = {1, 2, 0, 0, 2, 0, 0x08, 0, 0, 0}},
    {.what = "WaveformSlot3",
     .direction = 0,
     .recipient = 0,
     .request = 5,
     .value = 0,
     .index = 3,
     .length = 32,
     .record = {0, 2, 0, 0, 5, 0, 0, 0, 3, 0}},
    {.what = "NoDataStage",
     .direction = 0,
     .recipient = 0,
     .request = 0x12,
     .value = 0x0155,
     .index = 0x0003,
     .length = 0,
     .record = {0, 2, 0, 0, 0x12, 0, 0x55, 1, 3, 0}},
    {.what = "WideArgumentsKeepTheirLowBits",
     .direction = 0x101,
     .recipient = 0x2A3,
     .request = 0x1F08,
     .value = 0x12345,
     .index = -2,
     .length = 2,
     .record = {1, 2, 0xA3, 0, 0x08, 0, 0x45, 0x23, 0xFE, 0xFF}},
};

INSTANTIATE_TEST_SUITE_P(Requests, EzusbVendorRequestTest, testing::ValuesIn(kVendorCases),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_F(EzusbChannelTest, ADataStageOfLengthZeroIsNeitherReadNorWritten) {
    std::array<std::uint8_t, 4> buffer{0xA5, 0xA5, 0xA5, 0xA5};
    std::uint32_t bytesReturned = 0;
    channel.VendorRequest(0x1A4, 0, 0, 0x12, 0, 0, buffer.data(), 0, bytesReturned);
    EXPECT_EQ(seen.outputSize, 0u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0xA5, 0xA5, 0xA5, 0xA5}));
}

struct BulkCase {
    const char* what;
    bool write;
    std::int16_t pipe;
    std::uint32_t length;
    DWORD code;
    std::vector<std::uint8_t> record;
};

class EzusbBulkTest : public EzusbChannelTest, public testing::WithParamInterface<BulkCase> {};

TEST_P(EzusbBulkTest, PassesCodePipeRecordAndBuffer) {
    const BulkCase& c = GetParam();
    std::array<std::uint8_t, 64> buffer{};
    std::uint32_t bytesReturned = 0;
    seen.bytesToReport = c.length;
    if (c.write) {
        channel.BulkWrite(0x1A4, c.pipe, buffer.data(), c.length, bytesReturned);
    } else {
        channel.BulkRead(0x1A4, c.pipe, buffer.data(), c.length, bytesReturned);
    }
    EXPECT_EQ(seen.controls, 1);
    EXPECT_EQ(seen.code, c.code);
    EXPECT_EQ(seen.input, c.record);
    EXPECT_EQ(seen.output, buffer.data());
    EXPECT_EQ(seen.outputSize, c.length);
    EXPECT_TRUE(seen.bytesReturnedGiven);
    EXPECT_FALSE(seen.overlapped);
    EXPECT_EQ(bytesReturned, c.length);
}

const BulkCase kBulkCases[] = {
    {.what = "WriteFirstPart",
     .write = true,
     .pipe = 2,
     .length = 44,
     .code = 0x00222051,
     .record = {2, 0, 0, 0}},
    {.what = "WriteRest",
     .write = true,
     .pipe = 2,
     .length = 20,
     .code = 0x00222051,
     .record = {2, 0, 0, 0}},
    {.what = "ReadWords",
     .write = false,
     .pipe = 3,
     .length = 24,
     .code = 0x0022204E,
     .record = {3, 0, 0, 0}},
    {.what = "NegativePipeIsSignExtended",
     .write = false,
     .pipe = -2,
     .length = 24,
     .code = 0x0022204E,
     .record = {0xFE, 0xFF, 0xFF, 0xFF}},
};

INSTANTIATE_TEST_SUITE_P(Pipes, EzusbBulkTest, testing::ValuesIn(kBulkCases),
                         [](const auto& test) { return std::string(test.param.what); });

// The driver's result goes back unchanged, whatever it is.
TEST_F(EzusbChannelTest, EveryTransferReturnsTheDriversResult) {
    std::array<std::uint8_t, 24> buffer{};
    std::uint32_t bytesReturned = 0;
    for (const BOOL result : {0, 1, 0x5A}) {
        seen.controlResult = result;
        EXPECT_EQ(channel.VendorRequest(0x1A4, 1, 0, 0, 0, 0, buffer.data(), 2, bytesReturned),
                  result);
        EXPECT_EQ(channel.BulkWrite(0x1A4, 2, buffer.data(), 24, bytesReturned), result);
        EXPECT_EQ(channel.BulkRead(0x1A4, 3, buffer.data(), 24, bytesReturned), result);
    }
    EXPECT_EQ(seen.creates, 0);
    EXPECT_EQ(seen.closes, 0);
}

}  // namespace

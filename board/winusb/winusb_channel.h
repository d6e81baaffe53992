#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the SetupAPI and WinUSB headers build on its types.
#include <setupapi.h>
#include <winusb.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/driver_channel.h"
#include "board/fx2/fx2_ram_loader.h"
#include "board/fx2/fx2_upload.h"
#include "board/open_failure.h"
#include "board/usb_backend.h"
#include "board/usb_board_description.h"
#include "board/usb_id.h"

// The device interface that Averlin's firmware asks Windows for in its Microsoft OS 2.0
// descriptors (AVERLIN_DEVICE_INTERFACE_GUID), so that WinUSB binds to the board by itself.
const GUID& AverlinInterfaceGuid();

// A GUID written as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (as the registry holds it); nothing
// for any other text.
std::optional<GUID> ParseGuid(std::wstring_view text);

// The SetupAPI, registry, kernel32 and WinUSB calls through which the channel finds and reaches
// the board. The real functions are the default; a test puts its own in their place.
struct WinUsbCalls {
    decltype(&::SetupDiGetClassDevsW) getClassDevs;
    decltype(&::SetupDiEnumDeviceInfo) enumDeviceInfo;
    decltype(&::SetupDiGetDeviceRegistryPropertyW) getDeviceRegistryProperty;
    decltype(&::SetupDiOpenDevRegKey) openDevRegKey;
    decltype(&::SetupDiEnumDeviceInterfaces) enumDeviceInterfaces;
    decltype(&::SetupDiGetDeviceInterfaceDetailW) getDeviceInterfaceDetail;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
    decltype(&::RegQueryValueExW) regQueryValue;
    decltype(&::RegCloseKey) regCloseKey;
    decltype(&::CreateFileW) createFile;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::GetLastError) getLastError;
    decltype(&::WinUsb_Initialize) initialize;
    decltype(&::WinUsb_Free) free;
    decltype(&::WinUsb_QueryInterfaceSettings) queryInterfaceSettings;
    decltype(&::WinUsb_QueryPipe) queryPipe;
    decltype(&::WinUsb_SetPipePolicy) setPipePolicy;
    decltype(&::WinUsb_ControlTransfer) controlTransfer;
    decltype(&::WinUsb_WritePipe) writePipe;
    decltype(&::WinUsb_ReadPipe) readPipe;
    decltype(&::WinUsb_GetDescriptor) getDescriptor;
    decltype(&::WinUsb_QueryDeviceInformation) queryDeviceInformation;
};

// setupapi.dll's, advapi32.dll's, kernel32.dll's and winusb.dll's own functions.
WinUsbCalls RealWinUsbCalls();

// One line of English that says what went wrong and what helps, for front ends that print it.
std::string_view WinUsbOpenFailureText(OpenFailure failure);

// The driver channel on Microsoft's WinUSB driver. The board is the N-th (for "Ezusb-N") present
// device interface that is Averlin's own or belongs to a USB device with a known vendor and
// product ID bound to WinUSB (Zadig gives such a device an interface GUID of its own). Pipe
// numbers are those of every USB backend (usb_backend.h); each operation is one synchronous WinUSB
// call, bounded by kUsbTransferTimeoutMilliseconds on every pipe. No call is retried. A blank FX2
// bound to WinUSB (its boot ROM answers) gets the firmware at open, with the request-forming
// code of every channel (fx2_ram_loader.h), and is opened once it is back.
class WinUsbChannel final : public DriverChannel {
public:
    // How many boards one channel can hold open at a time; handles are 0 to this - 1.
    static constexpr std::size_t kMaxOpenBoards = 8;

    explicit WinUsbChannel(const WinUsbCalls& calls = RealWinUsbCalls());
    // Frees every board still open.
    ~WinUsbChannel() override;
    WinUsbChannel(const WinUsbChannel&) = delete;
    WinUsbChannel& operator=(const WinUsbChannel&) = delete;

    // How long a loaded board may take to come back: the first time, Windows installs WinUSB for
    // the firmware's new device, which takes seconds.
    static constexpr Fx2WaitTiming kReenumerationTiming{100, 1000, 20000};

    // The image a blank board gets at open; null (the default): none, the open then fails with
    // kFirmwareNotBuiltIn. Must outlive the channel.
    void SetFirmware(const std::vector<Fx2RamSegment>* firmware) { firmware_ = firmware; }
    void SetUploadObserver(Fx2UploadObserver* observer) { observer_ = observer; }
    // The pause between two looks for the loaded board (default: the thread sleeps).
    void SetPause(std::function<void(int milliseconds)> pause) { pause_ = std::move(pause); }

    // Finds the board (a blank FX2 in its place is loaded first, see above), opens its interface
    // with CreateFileW (read and write, shared, overlapped as WinUSB wants it; no call passes an
    // OVERLAPPED, so each one blocks), WinUsb_Initialize, numbers the pipes of alternate setting 0,
    // checks pipe 2 (bulk OUT) and pipe 3 (bulk IN) and sets the time-out of the control pipe and
    // both bulk pipes; extra bytes of a bulk IN packet are dropped. Returns a handle from 0 up, or
    // kInvalidDeviceHandle with LastOpenFailure() set; the handles taken on the way are given back.
    // Shows nothing.
    DeviceHandle OpenDevice(std::string_view name) override;

    // Loads `image` into the first blank FX2 bound to WinUSB or, when there is none, into the
    // first board over its running firmware (the FX2's USB core answers the load request whatever
    // runs): the CPU held, the image written, read back and compared, the CPU released
    // (fx2_ram_loader.h), as at open; then waits the same way (kReenumerationTiming) until a board
    // with the firmware's IDs is back: one that was not there before, or the loaded board itself
    // once it has left (Windows names a device by its serial number, so it comes back under the
    // same path). kNone when it is back; kUploadFailed (LastLoadFailure() says which step),
    // kBoardNotBack, kNoDevice or an open's failure otherwise. Opens nothing afterwards and gives
    // back what it took; the observer hears of it.
    OpenFailure LoadFirmware(const std::vector<Fx2RamSegment>& image);

    // What the descriptors of the board "Ezusb-N" (numbered as OpenDevice numbers them) or, when
    // there is no such board, of the first blank FX2 say: IDs and version from the device
    // descriptor, the strings in the first language the device lists (a string that cannot be
    // read stays empty), the speed WinUSB reports (high, or full for what it calls "full or below":
    // an FX2 has no low speed). Opens the device only that long. Nothing when neither is there or
    // the device descriptor cannot be read (LastOpenFailure() tells why).
    std::optional<UsbBoardDescription> DescribeBoard(std::string_view name);

    // WinUsb_Free and CloseHandle, once; an unknown handle is ignored. Returns 0.
    std::int32_t CloseDevice(DeviceHandle handle) override;
    // WinUsb_ControlTransfer with the SETUP packet of MakeSetupPacket. The driver's result and byte
    // count go back as it gives them; 0 without a call for an unknown handle or a length above
    // 65535.
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override;
    // WinUsb_WritePipe on the pipe's endpoint; the driver's result and count. 0 without a call
    // for an unknown handle or a pipe that is not a bulk OUT endpoint.
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override;
    // WinUsb_ReadPipe on the pipe's endpoint, at most `length` bytes; a short packet ends it. The
    // driver's result and count. 0 without a call for an unknown handle or a pipe that is not a
    // bulk IN endpoint.
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override;

    // Why the last OpenDevice failed; kNone after a successful one.
    OpenFailure LastOpenFailure() const { return lastOpenFailure_; }
    // What Windows said behind that failure ("ERROR_ACCESS_DENIED"), or, for a board bound to
    // another driver, that driver's service name; empty when there is nothing to add.
    std::string_view LastOpenDetail() const { return lastOpenDetail_; }
    // Which step of the last upload failed; kNone when it did not fail or none was made.
    Fx2LoadFailure LastLoadFailure() const { return lastLoadFailure_; }

private:
    // A device interface that may be the board, in the order found.
    struct Candidate {
        std::wstring path;
        std::optional<UsbId> id;  // when the device's hardware ID gives it
    };
    // What a look at the present devices found.
    struct Survey {
        std::vector<Candidate> boards;
        std::wstring otherDriver;  // a board's service when it is not WinUSB ("" for none)
        bool otherDriverSeen = false;
    };
    struct OpenedBoard {
        HANDLE file = INVALID_HANDLE_VALUE;
        WINUSB_INTERFACE_HANDLE usb = nullptr;
        std::vector<UsbPipe> pipes;  // indexed by pipe number
    };

    // The boards a look at the bus after an upload does not take for the one coming back.
    struct ReturnWatch {
        std::vector<std::wstring> others;  // the firmware's boards that were there already
        std::wstring loaded;               // the loaded board's path when it ran the firmware
        bool loadedLeft = false;           // a look found that path gone
    };

    DeviceHandle Open(std::string_view name, int uploads);
    // Loads `image` into `target`, opened in `board`, frees the board and waits for it to come
    // back; kNone when it is back.
    OpenFailure Upload(const Survey& survey, const Candidate& target, OpenedBoard& board,
                       const std::vector<Fx2RamSegment>& image);
    Fx2BusLook LookForReturnedBoard(ReturnWatch& watch) const;
    std::optional<UsbBoardDescription> Describe(const OpenedBoard& board, bool bootRom);
    std::string StringDescriptor(WINUSB_INTERFACE_HANDLE usb, UCHAR index, USHORT language) const;
    void Tell(OpenFailure result) const;
    Survey LookForBoards() const;
    void AddInterfacesOf(const GUID& guid, std::optional<DWORD> devInst, Survey& survey) const;
    std::optional<UsbId> IdOf(HDEVINFO set, SP_DEVINFO_DATA& device) const;
    std::wstring ServiceOf(HDEVINFO set, SP_DEVINFO_DATA& device) const;
    std::optional<GUID> InterfaceGuidOf(HDEVINFO set, SP_DEVINFO_DATA& device) const;
    std::wstring StringProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) const;
    OpenFailure OpenCandidate(const Candidate& candidate, OpenedBoard& board);
    bool SetTimeOuts(const OpenedBoard& board) const;
    void Free(OpenedBoard& board) const;
    DeviceHandle Fail(OpenFailure failure, std::string detail = {});
    // Keeps the failure that GetLastError() names (`otherwise` for one without a name of its own).
    OpenFailure FailWithLastError(OpenFailure otherwise);
    // Why no board of the survey could be taken: bound to another driver, or none at all.
    OpenFailure FailNothingFound(const Survey& survey);
    OpenedBoard* Find(DeviceHandle handle);

    WinUsbCalls calls_;
    std::array<std::optional<OpenedBoard>, kMaxOpenBoards> boards_;
    OpenFailure lastOpenFailure_ = OpenFailure::kNone;
    std::string lastOpenDetail_;
    const std::vector<Fx2RamSegment>* firmware_ = nullptr;
    Fx2UploadObserver* observer_ = nullptr;
    std::function<void(int)> pause_;
    Fx2LoadFailure lastLoadFailure_ = Fx2LoadFailure::kNone;
};

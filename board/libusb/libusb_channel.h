#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/driver_channel.h"
#include "board/fx2/fx2_ram_loader.h"
#include "board/fx2/fx2_upload.h"
#include "board/libusb/libusb_boards.h"
#include "board/open_failure.h"
#include "board/usb_backend.h"
#include "board/usb_board_description.h"
#include "board/usb_id.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

// One line of English that says what went wrong and what helps, for front ends that print it.
std::string_view OpenFailureText(OpenFailure failure);

// The driver channel on libusb-1.0: the board is the N-th USB device (for "Ezusb-N") whose vendor
// and product ID are in the built-in list, and each operation is one synchronous USB transfer.
// Pipe numbers are the indexes of the endpoint descriptors in the first interface of the active
// configuration, in its alternate setting 0, as the EZ-USB general-purpose driver numbers them.
// Every call blocks the calling thread; no call is retried.
class LibusbChannel final : public DriverChannel {
public:
    // The bound of every transfer: what USB allows a device for a control request.
    static constexpr unsigned int kTransferTimeoutMilliseconds = kUsbTransferTimeoutMilliseconds;
    // How many boards one channel can hold open at a time; handles are 0 to this - 1.
    static constexpr std::size_t kMaxOpenBoards = 8;

    // How long a board may take to leave the bus and come back after its firmware was loaded.
    static constexpr Fx2WaitTiming kReenumerationTiming{};

    // Where a device sits on the bus; a device that leaves and comes back gets a new address.
    struct BusPlace {
        std::uint8_t bus = 0;
        std::uint8_t address = 0;
        bool operator==(const BusPlace&) const = default;
    };

    // portPath: only the device plugged in there (UsbPortPath, "1-4.2") counts as a board, so
    // that "Ezusb-0" opens that one; empty: every device does.
    explicit LibusbChannel(std::string portPath = {}) : portPath_(std::move(portPath)) {}
    // Closes every board still open and ends the libusb session.
    ~LibusbChannel() override;
    LibusbChannel(const LibusbChannel&) = delete;
    LibusbChannel& operator=(const LibusbChannel&) = delete;

    // The firmware that an open loads into an FX2 found answering from its boot ROM; null (the
    // default) when the program has none built in. The image must outlive the channel.
    void SetFirmware(const std::vector<Fx2RamSegment>* image) { firmware_ = image; }
    // Who hears of an upload (null: nobody); it must outlive the channel or be replaced first.
    void SetUploadObserver(Fx2UploadObserver* observer) { observer_ = observer; }
    // How the channel waits between two looks for a board coming back; the default sleeps.
    void SetPause(std::function<void(int milliseconds)> pause) { pause_ = std::move(pause); }

    // Opens the board named "Ezusb-N" (N decimal): the N-th USB device in libusb's list whose
    // IDs are known and that is not an FX2 boot ROM (a device at a boot-ROM ID with the FX2's
    // default descriptors), checks that pipe 2 is a bulk OUT and pipe 3 a bulk IN endpoint, and
    // claims its interface. When there is no such board but a boot ROM is, the firmware is
    // loaded into the first boot ROM (see LoadFirmware), and once the board is back it is opened
    // as above; a board that runs a firmware is never loaded here. Returns a handle from 0 up,
    // or kInvalidDeviceHandle; then LastOpenFailure() tells why. Shows nothing; the observer
    // hears of an upload.
    DeviceHandle OpenDevice(std::string_view name) override;

    // Loads `image` into the first FX2 boot ROM on the bus or, when there is none, into the first
    // board (over its running firmware: the load request is answered by the FX2's USB core
    // whatever runs): the CPU held through CPUCS, the image written, read back and compared, the
    // CPU released (fx2_ram_loader.h); then waits, looking at the bus with a fresh libusb
    // session every kReenumerationTiming.pollMilliseconds, until a board with the firmware's IDs
    // that was not there before can be opened. That board counts as a board from then on, even
    // when the build's board IDs do not list the firmware's. Access denied is taken for "not yet"
    // during the grace time, while udev applies its rule. kNone when the board is back;
    // kUploadFailed (LastLoadFailure() says which step), kBoardNotBack, kNoDevice or a libusb
    // failure otherwise. Opens nothing; the observer hears of it.
    OpenFailure LoadFirmware(const std::vector<Fx2RamSegment>& image);

    // The descriptors of the board "Ezusb-N" or, when there is no such board, of the first boot
    // ROM; nothing when neither is there (LastOpenFailure() tells why). Opens the device only
    // long enough to read its strings; when it may not be opened (no udev rule), the rest without
    // them (stringsRead false), and LastOpenFailure() tells why.
    std::optional<UsbBoardDescription> DescribeBoard(std::string_view name);

    // Releases the interface and closes the device; an unknown handle is ignored. Returns 0.
    std::int32_t CloseDevice(DeviceHandle handle) override;

    // One control transfer on endpoint 0 with the SETUP stage of MakeSetupPacket; blocks until it
    // ends or the time-out passes. Nonzero exactly when the transfer succeeded and, for direction
    // 0, every byte of the data stage went out. A short IN data stage is a success; the bytes it
    // does not cover keep their content. 0 for an unknown handle, a length above 65535, a time-out,
    // a stall or a vanished device. `bytesReturned` gets the data-stage bytes transferred.
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override;

    // One bulk OUT transfer of `length` bytes (length 0 sends a zero-length packet) on the pipe's
    // endpoint; blocks until it ends or the time-out passes. Nonzero exactly when every byte went
    // out. 0 for an unknown handle or a pipe that is not a bulk OUT endpoint, a short write, a
    // time-out, a stall or a vanished device. `bytesReturned` gets the bytes that went out.
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override;

    // One bulk IN transfer on the pipe's endpoint into a buffer of whole packets, so that a board
    // that sends more than asked cannot overflow it; the first `length` bytes at most are stored
    // into `buffer`, the rest is dropped. Blocks until a short packet ends the transfer, the
    // buffer is full or the time-out passes. Nonzero when the transfer succeeded, a short answer
    // included; 0 for an unknown handle or a pipe that is not a bulk IN endpoint, a time-out, a
    // stall or a vanished device (bytes that did arrive are still stored). `bytesReturned` gets
    // the bytes stored.
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override;

    // Why the last OpenDevice failed; kNone after a successful one.
    OpenFailure LastOpenFailure() const { return lastOpenFailure_; }
    // The step of the last upload that failed; kNone when none did.
    Fx2LoadFailure LastLoadFailure() const { return lastLoadFailure_; }
    // The name of the libusb error behind that failure ("LIBUSB_ERROR_ACCESS"), or empty when the
    // failure was found by the channel itself (no matching device, wrong endpoints).
    std::string_view LastOpenUsbError() const { return lastOpenUsbError_; }

private:
    struct UsbDeviceClose {
        void operator()(libusb_device_handle* device) const;
    };
    struct OpenedBoard {
        std::unique_ptr<libusb_device_handle, UsbDeviceClose> device;
        int interfaceNumber = 0;
        std::vector<UsbPipe> pipes;             // indexed by pipe number
        std::vector<std::uint8_t> readPackets;  // whole packets of the largest read so far
    };

    // Keeps why the open failed and returns kInvalidDeviceHandle; the second form takes the
    // reason from the libusb error.
    DeviceHandle Fail(OpenFailure failure, int usbError);
    DeviceHandle Fail(int usbError);
    // Whether `device` is plugged in where this channel's boards are (anywhere without a place).
    bool AtPlace(libusb_device* device) const;
    // What `device` is to this channel: its kind by the build's IDs, or a board when it is one
    // that this channel loaded the firmware into and saw come back.
    UsbDeviceKind KindHere(libusb_device* device) const;
    // Starts the libusb session when none runs; false (with the failure kept) when it fails.
    bool StartSession();
    // The open with at most `uploads` firmware uploads into a boot ROM on the way.
    DeviceHandle Open(std::string_view name, int uploads);
    // Loads the image into `target`, one of the `count` devices of this session's list `listed`
    // (which it takes over and gives back before the session ends), and waits for a board with
    // the firmware's IDs that the list did not hold (LoadFirmware). Keeps and returns why it
    // failed; kNone when the board is back.
    OpenFailure LoadInto(libusb_device** listed, std::ptrdiff_t count, libusb_device* target,
                         const std::vector<Fx2RamSegment>& image);
    // Tells the observer how an upload ended.
    void Tell(OpenFailure result);
    // Ends the session after an upload, so that the next look starts a fresh one that knows
    // the board; a session that still has boards open is kept until the channel goes.
    void RetireSession();
    OpenedBoard* Find(DeviceHandle handle);

    std::string portPath_;
    libusb_context* context_ = nullptr;
    std::vector<libusb_context*> retiredContexts_;  // sessions of boards still open
    std::array<std::optional<OpenedBoard>, kMaxOpenBoards> boards_;
    std::vector<BusPlace> returned_;  // boards that came back after this channel's uploads
    OpenFailure lastOpenFailure_ = OpenFailure::kNone;
    Fx2LoadFailure lastLoadFailure_ = Fx2LoadFailure::kNone;
    std::string_view lastOpenUsbError_;
    const std::vector<Fx2RamSegment>* firmware_ = nullptr;
    Fx2UploadObserver* observer_ = nullptr;
    std::function<void(int)> pause_;
};

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/driver_channel.h"
#include "board/fx2/fx2_ram_loader.h"
#include "board/fx2/fx2_upload.h"
#include "board/open_failure.h"
#include "board/usb/usb_port.h"
#include "board/usb_board_description.h"

// One device of a listing of the boards plugged in (UsbBoardChannel::ListBoards).
struct UsbListedBoard {
    // The N of the name "Ezusb-N" that opens it; nothing for a blank FX2 that the port knows for
    // one from its list, which no number counts (an open past the boards loads the first).
    std::optional<unsigned> number;
    std::string portPath;  // where it is plugged in (UsbDeviceInfo::portPath)
    // As DescribeBoard describes it; nothing where its descriptor could not be read.
    std::optional<UsbBoardDescription> description;
};

// The driver channel on a USB port (usb_port.h), the same on every platform. The board "Ezusb-N"
// (N decimal) is the N-th device of the port's list that may be the board: one with a board ID
// of the build, one the system marks as Averlin's, one at the firmware's IDs that this channel
// loaded and saw come back, or one at a boot-ROM ID whose descriptors the port cannot read
// without opening it; a device the port knows for a boot ROM is not counted. Pipe numbers are
// those of every USB backend (usb_backend.h); every transfer is one call of the port, bounded by
// kUsbTransferTimeoutMilliseconds. Every call blocks the calling thread; no call is retried.
class UsbBoardChannel : public DriverChannel {
public:
    // How many boards one channel can hold open at a time; handles are 0 to this - 1.
    static constexpr std::size_t kMaxOpenBoards = 8;

    // place: only the devices plugged into that hub port (UsbDeviceInfo::portPath, "1-4.2") are
    // boards, so that "Ezusb-0" opens the one there; empty: every device. `timing`: how long a
    // loaded board may take to come back.
    UsbBoardChannel(std::unique_ptr<UsbPort> port, Fx2WaitTiming timing, std::string place = {});
    // Closes every board still open.
    ~UsbBoardChannel() override;
    UsbBoardChannel(const UsbBoardChannel&) = delete;
    UsbBoardChannel& operator=(const UsbBoardChannel&) = delete;

    // The image a blank board gets at open; null (the default): none, the open then fails with
    // kFirmwareNotBuiltIn. Must outlive the channel.
    void SetFirmware(const std::vector<Fx2RamSegment>* image) { firmware_ = image; }
    // Who hears of an upload (null: nobody); it must outlive the channel or be replaced first.
    void SetUploadObserver(Fx2UploadObserver* observer) { observer_ = observer; }
    // How the channel waits between two looks for a board coming back; the default sleeps.
    void SetPause(std::function<void(int milliseconds)> pause) { pause_ = std::move(pause); }

    // Finds the board (see above), opens it, checks that pipe 2 is a bulk OUT and pipe 3 a bulk
    // IN endpoint and claims its interface. A blank FX2 (the port knows it for a boot ROM, or
    // its board has no endpoints and a boot-ROM ID) in the board's place, or, when there is no
    // such board, the first one known, gets the firmware (LoadFirmware's load and wait), and
    // once it is back the board that came back is opened as above, whatever number the bus gives
    // it then; a board that runs a firmware is never loaded here. Returns a handle from 0 up, or
    // kInvalidDeviceHandle; then LastOpenFailure() tells why, and what the port took on the way is
    // given back. Shows nothing; the observer hears of an upload.
    DeviceHandle OpenDevice(std::string_view name) override;

    // Loads `image` into the first blank FX2 or, when there is none, into the first board (over
    // its running firmware: the FX2's USB core answers the load request whatever runs): the CPU
    // held through CPUCS, the image written, read back and compared, the CPU released
    // (fx2_ram_loader.h); then waits, one look at the bus (UsbPort::Look) every
    // timing.pollMilliseconds, until a board with the firmware's IDs that was not there before,
    // or the loaded board itself once it has left, can be opened in the channel's place (a board
    // comes back in the hub port it left). That board counts as a board from then on. Access
    // denied is taken for "not yet" during the grace time (udev applying its rule). kNone when
    // the board is back; kUploadFailed (LastLoadFailure() says which step), kBoardNotBack,
    // kNoDevice or an open's failure otherwise. Opens nothing afterwards; the observer hears of
    // it.
    OpenFailure LoadFirmware(const std::vector<Fx2RamSegment>& image);

    // What the descriptors of the board "Ezusb-N" or, when there is no such board, of the first
    // blank FX2 say. Where the port lists the descriptor, the device is opened only to read its
    // strings, and one that may not be opened is described without them (stringsRead false,
    // LastOpenFailure() says why); elsewhere it is opened as OpenDevice opens it. Nothing when
    // neither is there or the descriptor cannot be read (LastOpenFailure() tells why).
    std::optional<UsbBoardDescription> DescribeBoard(std::string_view name);

    // The devices of one list of the port, in its order: every one "Ezusb-N" counts and every one
    // the port knows for a boot ROM, each described as DescribeBoard describes it; the list that
    // OpenDevice looks at. Opens each device only to read its descriptors, loads nothing, and
    // ends the port's session. False when the port cannot list (LastOpenFailure() and
    // LastOpenDetail() say why).
    bool ListBoards(std::vector<UsbListedBoard>& boards);

    // Releases the interface and closes the device; an unknown handle is ignored. Returns 0.
    std::int32_t CloseDevice(DeviceHandle handle) override;

    // One control transfer on endpoint 0 with the SETUP stage of MakeSetupPacket. Nonzero exactly
    // when the port reports success. 0 without a transfer for an unknown handle, a length above
    // 65535 or a data stage without a buffer. `bytesReturned` gets the data-stage bytes
    // transferred; the bytes a short IN data stage does not cover keep their content.
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override;

    // One bulk OUT transfer on the pipe's endpoint (length 0 sends a zero-length packet). Nonzero
    // exactly when the port reports success. 0 without a transfer for an unknown handle, a pipe
    // that is not a bulk OUT endpoint or data without a buffer. `bytesReturned` gets the bytes
    // that went out.
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override;

    // One bulk IN transfer on the pipe's endpoint, at most `length` bytes stored; a short packet
    // ends it, and what a board sends past `length` is dropped. Nonzero when the port reports
    // success, a short answer included; 0 without a transfer for an unknown handle, a pipe that
    // is not a bulk IN endpoint or data without a buffer. `bytesReturned` gets the bytes stored.
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override;

    // Why the last OpenDevice, LoadFirmware or DescribeBoard failed; kNone after one that
    // succeeded.
    OpenFailure LastOpenFailure() const { return lastOpenFailure_; }
    // What the system said behind that failure (the port's name of its error, or for a board
    // bound to another driver "driver NAME"); empty when there is nothing to add.
    std::string_view LastOpenDetail() const { return lastOpenDetail_; }
    // Which step of the last upload failed; kNone when it did not fail or none was made.
    Fx2LoadFailure LastLoadFailure() const { return lastLoadFailure_; }

private:
    struct OpenedBoard {
        UsbPortHandle port = 0;
        std::vector<UsbPipe> pipes;  // indexed by pipe number
    };
    // What the devices of one list are to the board's sequence.
    struct Survey {
        std::vector<UsbDeviceInfo> devices;
        std::vector<std::size_t> candidates;  // the devices "Ezusb-N" counts, at this place
        std::optional<std::size_t> bootRom;   // the first one known for a boot ROM, at this place
        std::optional<std::size_t> otherDriver;  // the first of the board's IDs on another driver
    };
    // The board found for an open, as far as it was opened.
    struct Opening {
        OpenFailure failure = OpenFailure::kNone;  // kBootRomOnly: it is a blank FX2, still open
        std::optional<UsbPortHandle> handle;
        std::vector<UsbPipe> pipes;
    };

    // The port's list sorted out; false (with the failure kept) when the port cannot list.
    bool TakeSurvey(Survey& survey);
    bool IsCandidate(const UsbDeviceInfo& device) const;
    bool AtPlace(const UsbDeviceInfo& device) const;
    // Opens `device`, reads its pipes and, when they are the board's, claims it.
    Opening OpenBoard(const UsbDeviceInfo& device);
    // Loads `image` into `target` of `survey` (opened already when `handle` is given, which it
    // closes) and waits for the board to come back; kNone when it is back, as `back` lists it.
    OpenFailure Upload(const Survey& survey, const UsbDeviceInfo& target,
                       std::optional<UsbPortHandle> handle, const std::vector<Fx2RamSegment>& image,
                       UsbDeviceInfo& back);
    std::optional<UsbBoardDescription> Describe(const UsbDeviceInfo& device);
    // The open device's descriptors, read from it; closes it.
    std::optional<UsbBoardDescription> DescribeOpen(UsbPortHandle handle, bool bootRom);
    // Its three strings into `description`; closes it.
    void ReadStrings(UsbPortHandle handle, const UsbDeviceDescriptor& descriptor,
                     UsbBoardDescription& description);
    void Tell(OpenFailure result) const;
    DeviceHandle Fail(OpenFailure failure, std::string detail = {});
    DeviceHandle Fail(const UsbPortError& error);
    // Why no board of the survey could be taken: bound to another driver, a boot ROM alone, or
    // none at all.
    void FailNothingFound(const Survey& survey);
    void Succeed();
    OpenedBoard* Find(DeviceHandle handle);

    std::unique_ptr<UsbPort> port_;
    Fx2WaitTiming timing_;
    std::string place_;
    std::array<std::optional<OpenedBoard>, kMaxOpenBoards> boards_;
    std::vector<std::string> returned_;  // places of boards that came back after an upload
    OpenFailure lastOpenFailure_ = OpenFailure::kNone;
    std::string lastOpenDetail_;
    Fx2LoadFailure lastLoadFailure_ = Fx2LoadFailure::kNone;
    const std::vector<Fx2RamSegment>* firmware_ = nullptr;
    Fx2UploadObserver* observer_ = nullptr;
    std::function<void(int)> pause_;
};

#include "board/libusb/libusb_channel.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "board/known_boards.h"
#include "board/libusb/libusb_boards.h"

namespace {

// Bits 10..0 of wMaxPacketSize; the bits above count extra transactions of periodic endpoints.
constexpr std::uint16_t kMaxPacketSizeMask = 0x07FF;

// The reason a failed open reports for a libusb error; libusb names the error itself.
OpenFailure FailureOf(int usbError) {
    switch (usbError) {
        case LIBUSB_ERROR_ACCESS:
            return OpenFailure::kAccessDenied;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return OpenFailure::kNoDevice;
        case LIBUSB_ERROR_BUSY:
            return OpenFailure::kBusy;
        default:
            return OpenFailure::kUsbFailure;
    }
}

// Owners of what libusb hands out, so that every way out of OpenDevice gives it back.
struct DeviceListFree {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, DeviceListFree>;

struct ConfigDescriptorFree {
    void operator()(libusb_config_descriptor* config) const {
        libusb_free_config_descriptor(config);
    }
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigDescriptorFree>;

using DeviceKind = UsbDeviceKind;

DeviceKind KindOf(libusb_device* device) {
    return KindOfUsbDevice(device);
}

using BusPlace = LibusbChannel::BusPlace;

BusPlace PlaceOf(libusb_device* device) {
    return {libusb_get_bus_number(device), libusb_get_device_address(device)};
}

// At the firmware's own IDs, whether or not the board IDs of the build list them: a board that
// the firmware was loaded into comes back there.
bool RunsAverlinFirmware(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS &&
           UsbId{descriptor.idVendor, descriptor.idProduct} == kFirmwareBoard &&
           KindOf(device) != DeviceKind::kBootRom;
}

// The places of the boards that run the firmware now, so that the one coming back is told apart.
std::vector<BusPlace> FirmwareBoardPlaces(libusb_device* const* devices, std::ptrdiff_t count) {
    std::vector<BusPlace> places;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        if (RunsAverlinFirmware(devices[i])) {
            places.push_back(PlaceOf(devices[i]));
        }
    }
    return places;
}

// The load request on an opened device's endpoint 0: vendor type, device recipient, wValue the
// address, wIndex 0.
class LibusbLoadPort final : public Fx2ControlLoadPort {
public:
    LibusbLoadPort(libusb_device_handle* device, unsigned int timeout)
        : device_(device), timeout_(timeout) {}

private:
    bool Transfer(const SetupPacket& setup, std::uint8_t* data, std::size_t size) override {
        const int transferred =
            libusb_control_transfer(device_, setup.bmRequestType, setup.bRequest, setup.wValue,
                                    setup.wIndex, data, setup.wLength, timeout_);
        return transferred >= 0 && static_cast<std::size_t>(transferred) == size;
    }

    libusb_device_handle* device_;
    unsigned int timeout_;
};

struct ContextExit {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
using Session = std::unique_ptr<libusb_context, ContextExit>;

// One look at the bus in a session of its own: is a board with the firmware's IDs there that
// was not at `before`, and may it be opened? `back` gets its place when it is.
Fx2BusLook LookForReturnedBoard(const std::vector<BusPlace>& before, BusPlace& back) {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        return Fx2BusLook::kNotYet;
    }
    const Session session(context);
    libusb_device** listed = nullptr;
    const ssize_t count = libusb_get_device_list(context, &listed);
    if (count < 0) {
        return Fx2BusLook::kNotYet;
    }
    const DeviceList devices(listed);
    Fx2BusLook look = Fx2BusLook::kNotYet;
    for (ssize_t i = 0; i < count && look != Fx2BusLook::kBack; ++i) {
        if (!RunsAverlinFirmware(listed[i]) ||
            std::find(before.begin(), before.end(), PlaceOf(listed[i])) != before.end()) {
            continue;
        }
        libusb_device_handle* opened = nullptr;
        const int error = libusb_open(listed[i], &opened);
        if (error == LIBUSB_SUCCESS) {
            libusb_close(opened);
            back = PlaceOf(listed[i]);
            look = Fx2BusLook::kBack;
        } else if (error == LIBUSB_ERROR_ACCESS) {
            look = Fx2BusLook::kAccessDenied;
        }
    }
    return look;
}

void Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// An ASCII string descriptor of an opened device; empty for index 0 or one that cannot be read.
std::string StringDescriptor(libusb_device_handle* device, std::uint8_t index) {
    std::array<unsigned char, 256> text{};
    if (index == 0) {
        return {};
    }
    const int length = libusb_get_string_descriptor_ascii(device, index, text.data(),
                                                          static_cast<int>(text.size()));
    return length > 0 ? std::string(text.begin(), text.begin() + length) : std::string{};
}

UsbBoardDescription::Speed SpeedOf(int speed) {
    switch (speed) {
        case LIBUSB_SPEED_LOW:
            return UsbBoardDescription::Speed::kLow;
        case LIBUSB_SPEED_FULL:
            return UsbBoardDescription::Speed::kFull;
        case LIBUSB_SPEED_HIGH:
            return UsbBoardDescription::Speed::kHigh;
        case LIBUSB_SPEED_SUPER:
        case LIBUSB_SPEED_SUPER_PLUS:
            return UsbBoardDescription::Speed::kSuper;
        default:
            return UsbBoardDescription::Speed::kUnknown;
    }
}

bool IsIn(std::uint8_t address) {
    return (address & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
}

}  // namespace

std::string_view OpenFailureText(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::kNone:
            return "the board is open";
        case OpenFailure::kNoDevice:
            return "no programmer board is plugged in (none of that number with a known USB "
                   "vendor and product ID)";
        case OpenFailure::kBootRomOnly:
            return "a blank FX2 board is plugged in: it answers from its boot ROM and runs no "
                   "programmer firmware yet (load averlin-fx2.ihx into it first)";
        case OpenFailure::kFirmwareNotBuiltIn:
            return "a blank FX2 board is plugged in, but this program was built without the "
                   "firmware (no SDCC at build time), so it cannot load it: build with sdcc "
                   "installed, or load averlin-fx2.ihx with another loader (fxload)";
        case OpenFailure::kUploadFailed:
            return "a blank FX2 board is plugged in, but loading the firmware into it failed; "
                   "its CPU is kept stopped: unplug it and plug it in again";
        case OpenFailure::kBoardNotBack:
            return "the firmware was loaded into the blank FX2 board, but the board did not come "
                   "back with the firmware's IDs in time: unplug it and plug it in again";
        case OpenFailure::kAccessDenied:
            return "the board was found, but this user may not open it: install the udev rule "
                   "60-averlin.rules and plug the board in again";
        case OpenFailure::kBusy:
            return "the board is in use by another program or a kernel driver";
        case OpenFailure::kOtherDriver:
            return "the board is bound to a driver that libusb cannot talk through";
        case OpenFailure::kBadDescriptors:
            return "the USB device found is not the programmer board: its pipe 2 is not a bulk "
                   "OUT or its pipe 3 not a bulk IN endpoint";
        case OpenFailure::kNoFreeHandle:
            return "too many boards are open at once";
        case OpenFailure::kUsbFailure:
            return "the USB system failed while opening the board";
    }
    return "the USB system failed while opening the board";
}

LibusbChannel::~LibusbChannel() {
    for (std::size_t slot = 0; slot < boards_.size(); ++slot) {
        CloseDevice(static_cast<DeviceHandle>(slot));
    }
    if (context_ != nullptr) {
        libusb_exit(context_);
    }
    for (libusb_context* context : retiredContexts_) {
        libusb_exit(context);
    }
}

void LibusbChannel::UsbDeviceClose::operator()(libusb_device_handle* device) const {
    libusb_close(device);
}

DeviceHandle LibusbChannel::Fail(OpenFailure failure, int usbError) {
    lastOpenFailure_ = failure;
    lastOpenUsbError_ =
        usbError == LIBUSB_SUCCESS ? std::string_view{} : libusb_error_name(usbError);
    return kInvalidDeviceHandle;
}

DeviceHandle LibusbChannel::Fail(int usbError) {
    return Fail(FailureOf(usbError), usbError);
}

bool LibusbChannel::AtPlace(libusb_device* device) const {
    return portPath_.empty() || UsbPortPath(device) == portPath_;
}

UsbDeviceKind LibusbChannel::KindHere(libusb_device* device) const {
    const DeviceKind kind = KindOf(device);
    if (kind == DeviceKind::kOther && RunsAverlinFirmware(device) &&
        std::find(returned_.begin(), returned_.end(), PlaceOf(device)) != returned_.end()) {
        return DeviceKind::kBoard;
    }
    return kind;
}

bool LibusbChannel::StartSession() {
    if (context_ == nullptr) {
        const int error = libusb_init(&context_);
        if (error != LIBUSB_SUCCESS) {
            context_ = nullptr;
            Fail(error);
            return false;
        }
    }
    return true;
}

void LibusbChannel::RetireSession() {
    if (context_ == nullptr) {
        return;
    }
    const bool boardsOpen =
        std::any_of(boards_.begin(), boards_.end(), [](const auto& b) { return b.has_value(); });
    if (boardsOpen) {
        retiredContexts_.push_back(context_);
    } else {
        libusb_exit(context_);
    }
    context_ = nullptr;
}

DeviceHandle LibusbChannel::OpenDevice(std::string_view name) {
    return Open(name, 1);
}

DeviceHandle LibusbChannel::Open(std::string_view name, int uploads) {
    const std::optional<unsigned> number = BoardNumber(name);
    if (!number) {
        return Fail(OpenFailure::kNoDevice, LIBUSB_SUCCESS);
    }
    const auto freeSlot = std::find_if(boards_.begin(), boards_.end(),
                                       [](const auto& board) { return !board.has_value(); });
    if (freeSlot == boards_.end()) {
        return Fail(OpenFailure::kNoFreeHandle, LIBUSB_SUCCESS);
    }
    if (!StartSession()) {
        return kInvalidDeviceHandle;
    }

    // Find the board among the devices with a known ID, in libusb's order.
    libusb_device** listed = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &listed);
    if (count < 0) {
        return Fail(static_cast<int>(count));
    }
    DeviceList devices(listed);
    libusb_device* found = nullptr;
    libusb_device* bootRom = nullptr;
    unsigned matches = 0;
    for (ssize_t i = 0; i < count; ++i) {
        if (!AtPlace(listed[i])) {
            continue;  // only the board at that port
        }
        const DeviceKind kind = KindHere(listed[i]);
        if (kind == DeviceKind::kBootRom && bootRom == nullptr) {
            bootRom = listed[i];
        }
        if (kind == DeviceKind::kBoard && matches++ == *number) {
            found = listed[i];
            break;
        }
    }
    if (found == nullptr && bootRom != nullptr && uploads > 0) {
        if (firmware_ == nullptr) {
            Fail(OpenFailure::kFirmwareNotBuiltIn, LIBUSB_SUCCESS);
            Tell(OpenFailure::kFirmwareNotBuiltIn);
            return kInvalidDeviceHandle;
        }
        if (LoadInto(devices.release(), count, bootRom, *firmware_) != OpenFailure::kNone) {
            Tell(lastOpenFailure_);
            return kInvalidDeviceHandle;
        }
        const DeviceHandle handle = Open(name, uploads - 1);
        Tell(lastOpenFailure_);
        return handle;
    }
    if (found == nullptr) {
        return Fail(bootRom != nullptr ? OpenFailure::kBootRomOnly : OpenFailure::kNoDevice,
                    LIBUSB_SUCCESS);
    }

    OpenedBoard board;
    libusb_device_handle* opened = nullptr;
    int error = libusb_open(found, &opened);
    if (error != LIBUSB_SUCCESS) {
        return Fail(error);
    }
    board.device.reset(opened);

    // Number the pipes from the active setting's endpoint descriptors.
    libusb_config_descriptor* active = nullptr;
    error = libusb_get_active_config_descriptor(found, &active);
    if (error != LIBUSB_SUCCESS) {
        // An unconfigured device has no active configuration: it cannot be the board.
        return error == LIBUSB_ERROR_NOT_FOUND ? Fail(OpenFailure::kBadDescriptors, error)
                                               : Fail(error);
    }
    const ConfigDescriptor config(active);
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        board.interfaceNumber = setting.bInterfaceNumber;
        for (std::uint8_t i = 0; i < setting.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
            board.pipes.push_back(
                {endpoint.bEndpointAddress, endpoint.bmAttributes,
                 static_cast<std::uint16_t>(endpoint.wMaxPacketSize & kMaxPacketSizeMask)});
        }
    }
    const std::optional<UsbPipe> in = BulkPipe(board.pipes, kBulkInPipe, true);
    if (!HasBoardPipes(board.pipes) || !in) {
        return Fail(OpenFailure::kBadDescriptors, LIBUSB_SUCCESS);
    }
    // One packet of the IN pipe holds every read the system makes, so none allocates later.
    board.readPackets.resize(in->maxPacketSize);

    // A kernel driver bound to the board (usbtest knows the FX2's IDs) is set aside while the
    // interface is claimed; platforms without kernel drivers report "not supported", harmless.
    libusb_set_auto_detach_kernel_driver(board.device.get(), 1);
    error = libusb_claim_interface(board.device.get(), board.interfaceNumber);
    if (error != LIBUSB_SUCCESS) {
        return Fail(error);
    }

    *freeSlot = std::move(board);
    lastOpenFailure_ = OpenFailure::kNone;
    lastOpenUsbError_ = {};
    return static_cast<DeviceHandle>(freeSlot - boards_.begin());
}

void LibusbChannel::Tell(OpenFailure result) {
    if (observer_ != nullptr) {
        observer_->UploadEnded(result, lastLoadFailure_);
    }
}

OpenFailure LibusbChannel::LoadInto(libusb_device** listed, std::ptrdiff_t count,
                                    libusb_device* target,
                                    const std::vector<Fx2RamSegment>& image) {
    DeviceList devices(listed);
    const std::vector<BusPlace> before = FirmwareBoardPlaces(listed, count);
    lastLoadFailure_ = Fx2LoadFailure::kNone;
    if (observer_ != nullptr) {
        observer_->UploadStarted();
    }
    libusb_device_handle* opened = nullptr;
    const int error = libusb_open(target, &opened);
    // The open handle keeps the device; the session ends after the upload, so nothing else of
    // it may be held.
    devices.reset();
    if (error != LIBUSB_SUCCESS) {
        Fail(error);
        return lastOpenFailure_;
    }
    {
        const std::unique_ptr<libusb_device_handle, UsbDeviceClose> loading(opened);
        LibusbLoadPort port(loading.get(), kTransferTimeoutMilliseconds);
        lastLoadFailure_ = LoadFx2Ram(image, port);
    }
    if (lastLoadFailure_ != Fx2LoadFailure::kNone) {
        Fail(OpenFailure::kUploadFailed, LIBUSB_SUCCESS);
        return lastOpenFailure_;
    }

    // The board leaves the bus and comes back; this session may never hear of it.
    RetireSession();
    const auto pause = [this](int milliseconds) {
        if (pause_) {
            pause_(milliseconds);
        } else {
            Sleep(milliseconds);
        }
    };
    const auto waiting = [this](int elapsed) {
        if (observer_ != nullptr) {
            observer_->WaitingForBoard(elapsed);
        }
    };
    BusPlace back;
    const Fx2WaitResult result =
        WaitForFx2Reenumeration([&before, &back] { return LookForReturnedBoard(before, back); },
                                pause, waiting, kReenumerationTiming);
    switch (result) {
        case Fx2WaitResult::kBack:
            returned_.push_back(back);
            lastOpenFailure_ = OpenFailure::kNone;
            lastOpenUsbError_ = {};
            break;
        case Fx2WaitResult::kNeverBack:
            Fail(OpenFailure::kBoardNotBack, LIBUSB_SUCCESS);
            break;
        case Fx2WaitResult::kAccessDenied:
            Fail(LIBUSB_ERROR_ACCESS);
            break;
    }
    return lastOpenFailure_;
}

OpenFailure LibusbChannel::LoadFirmware(const std::vector<Fx2RamSegment>& image) {
    if (!StartSession()) {
        Tell(lastOpenFailure_);
        return lastOpenFailure_;
    }
    libusb_device** listed = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &listed);
    if (count < 0) {
        Fail(static_cast<int>(count));
        Tell(lastOpenFailure_);
        return lastOpenFailure_;
    }
    DeviceList devices(listed);
    // A boot ROM first; a running firmware only when there is none.
    libusb_device* target = nullptr;
    for (const DeviceKind wanted : {DeviceKind::kBootRom, DeviceKind::kBoard}) {
        for (ssize_t i = 0; i < count && target == nullptr; ++i) {
            if (AtPlace(listed[i]) && KindHere(listed[i]) == wanted) {
                target = listed[i];
            }
        }
    }
    if (target == nullptr) {
        Fail(OpenFailure::kNoDevice, LIBUSB_SUCCESS);
        Tell(lastOpenFailure_);
        return lastOpenFailure_;
    }
    const OpenFailure result = LoadInto(devices.release(), count, target, image);
    Tell(result);
    return result;
}

std::optional<UsbBoardDescription> LibusbChannel::DescribeBoard(std::string_view name) {
    const std::optional<unsigned> number = BoardNumber(name);
    if (!number) {
        Fail(OpenFailure::kNoDevice, LIBUSB_SUCCESS);
        return std::nullopt;
    }
    if (!StartSession()) {
        return std::nullopt;
    }
    libusb_device** listed = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &listed);
    if (count < 0) {
        Fail(static_cast<int>(count));
        return std::nullopt;
    }
    const DeviceList devices(listed);
    libusb_device* found = nullptr;
    libusb_device* bootRom = nullptr;
    unsigned matches = 0;
    for (ssize_t i = 0; i < count && found == nullptr; ++i) {
        if (!AtPlace(listed[i])) {
            continue;
        }
        const DeviceKind kind = KindHere(listed[i]);
        if (kind == DeviceKind::kBootRom && bootRom == nullptr) {
            bootRom = listed[i];
        }
        if (kind == DeviceKind::kBoard && matches++ == *number) {
            found = listed[i];
        }
    }
    libusb_device* described = found != nullptr ? found : bootRom;
    libusb_device_descriptor descriptor{};
    if (described == nullptr ||
        libusb_get_device_descriptor(described, &descriptor) != LIBUSB_SUCCESS) {
        Fail(OpenFailure::kNoDevice, LIBUSB_SUCCESS);
        return std::nullopt;
    }
    UsbBoardDescription description;
    description.vendor = descriptor.idVendor;
    description.product = descriptor.idProduct;
    description.bootRom = found == nullptr;
    description.bcdDevice = descriptor.bcdDevice;
    description.speed = SpeedOf(libusb_get_device_speed(described));
    libusb_device_handle* opened = nullptr;
    const int error = libusb_open(described, &opened);
    if (error != LIBUSB_SUCCESS) {
        // The IDs, version and speed came without an open; only the strings need one.
        Fail(error);
        description.stringsRead = false;
        return description;
    }
    const std::unique_ptr<libusb_device_handle, UsbDeviceClose> device(opened);
    description.manufacturer = StringDescriptor(device.get(), descriptor.iManufacturer);
    description.productName = StringDescriptor(device.get(), descriptor.iProduct);
    description.serial = StringDescriptor(device.get(), descriptor.iSerialNumber);
    lastOpenFailure_ = OpenFailure::kNone;
    lastOpenUsbError_ = {};
    return description;
}

std::int32_t LibusbChannel::CloseDevice(DeviceHandle handle) {
    if (OpenedBoard* board = Find(handle)) {
        libusb_release_interface(board->device.get(), board->interfaceNumber);
        boards_[static_cast<std::size_t>(handle)].reset();  // closes the device
    }
    return 0;
}

std::int32_t LibusbChannel::VendorRequest(DeviceHandle handle, std::int32_t direction,
                                          std::int32_t recipient, std::int32_t request,
                                          std::int32_t value, std::int32_t index,
                                          std::uint8_t* buffer, std::uint32_t length,
                                          std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    // wLength has 16 bits: a longer buffer cannot be one data stage.
    if (board == nullptr || length > 0xFFFFu || (length > 0 && buffer == nullptr)) {
        return 0;
    }
    const SetupPacket setup = MakeSetupPacket(direction, recipient, request, value, index, length);
    const int transferred = libusb_control_transfer(
        board->device.get(), setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex,
        buffer, setup.wLength, kTransferTimeoutMilliseconds);
    if (transferred < 0) {
        return 0;
    }
    bytesReturned = static_cast<std::uint32_t>(transferred);
    const bool out = !IsIn(setup.bmRequestType);
    return (out && bytesReturned != length) ? 0 : 1;
}

std::int32_t LibusbChannel::BulkWrite(DeviceHandle handle, std::int16_t pipe,
                                      const std::uint8_t* buffer, std::uint32_t length,
                                      std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    const std::optional<UsbPipe> endpoint =
        board == nullptr ? std::nullopt : BulkPipe(board->pipes, pipe, false);
    if (!endpoint || length > static_cast<std::uint32_t>(INT_MAX) ||
        (length > 0 && buffer == nullptr)) {
        return 0;
    }
    int transferred = 0;
    // libusb takes one non-const pointer for both directions; an OUT transfer only reads it.
    const int error = libusb_bulk_transfer(
        board->device.get(), endpoint->address, const_cast<std::uint8_t*>(buffer),
        static_cast<int>(length), &transferred, kTransferTimeoutMilliseconds);
    bytesReturned = static_cast<std::uint32_t>(std::max(transferred, 0));
    return (error == LIBUSB_SUCCESS && bytesReturned == length) ? 1 : 0;
}

std::int32_t LibusbChannel::BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                                     std::uint32_t length, std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    const std::optional<UsbPipe> endpoint =
        board == nullptr ? std::nullopt : BulkPipe(board->pipes, pipe, true);
    if (!endpoint || (length > 0 && buffer == nullptr)) {
        return 0;
    }
    // Whole packets: a board that answers a full packet to a short read cannot overflow.
    const std::uint64_t packetSize = endpoint->maxPacketSize;
    const std::uint64_t wholePackets = (length + packetSize - 1) / packetSize * packetSize;
    if (wholePackets > static_cast<std::uint64_t>(INT_MAX)) {
        return 0;
    }
    if (board->readPackets.size() < wholePackets) {
        board->readPackets.resize(static_cast<std::size_t>(wholePackets));
    }
    int transferred = 0;
    const int error = libusb_bulk_transfer(
        board->device.get(), endpoint->address, board->readPackets.data(),
        static_cast<int>(wholePackets), &transferred, kTransferTimeoutMilliseconds);
    const std::uint32_t stored =
        std::min(static_cast<std::uint32_t>(std::max(transferred, 0)), length);
    if (stored > 0) {
        std::memcpy(buffer, board->readPackets.data(), stored);
    }
    bytesReturned = stored;
    return error == LIBUSB_SUCCESS ? 1 : 0;
}

LibusbChannel::OpenedBoard* LibusbChannel::Find(DeviceHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= boards_.size() ||
        !boards_[static_cast<std::size_t>(handle)]) {
        return nullptr;
    }
    return &*boards_[static_cast<std::size_t>(handle)];
}

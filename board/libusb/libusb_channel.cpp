#include "board/libusb/libusb_channel.h"

#include <libusb.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "board/libusb/known_boards.h"

namespace {

constexpr std::string_view kNamePrefix = "Ezusb-";
constexpr std::int16_t kBulkOutPipe = 2;
constexpr std::int16_t kBulkInPipe = 3;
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

// The board number N of "Ezusb-N", or nothing for any other name.
std::optional<unsigned> BoardNumber(std::string_view name) {
    if (!name.starts_with(kNamePrefix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(kNamePrefix.size());
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

template <std::size_t N>
bool Lists(const std::array<UsbId, N>& ids, const libusb_device_descriptor& descriptor) {
    const UsbId id{descriptor.idVendor, descriptor.idProduct};
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The FX2's boot ROM enumerates with its default descriptors: no strings, and an interface whose
// alternate setting 0 has no endpoints. A firmware that kept the FX2's IDs has either.
bool HasBootRomDescriptors(libusb_device* device, const libusb_device_descriptor& descriptor) {
    if (descriptor.iManufacturer != 0 || descriptor.iProduct != 0 ||
        descriptor.iSerialNumber != 0) {
        return false;
    }
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
        return false;
    }
    const bool noEndpoints = config->bNumInterfaces > 0 &&
                             config->interface[0].num_altsetting > 0 &&
                             config->interface[0].altsetting[0].bNumEndpoints == 0;
    libusb_free_config_descriptor(config);
    return noEndpoints;
}

enum class DeviceKind { kOther, kBoard, kBootRom };

DeviceKind KindOf(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) {
        return DeviceKind::kOther;
    }
    if (Lists(kBootRoms, descriptor) && HasBootRomDescriptors(device, descriptor)) {
        return DeviceKind::kBootRom;
    }
    return Lists(kKnownBoards, descriptor) ? DeviceKind::kBoard : DeviceKind::kOther;
}

bool IsBulk(std::uint8_t attributes) {
    return (attributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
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
        case OpenFailure::kAccessDenied:
            return "the board was found, but this user may not open it: install the udev rule "
                   "60-averlin.rules and plug the board in again";
        case OpenFailure::kBusy:
            return "the board is in use by another program or a kernel driver";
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

DeviceHandle LibusbChannel::OpenDevice(std::string_view name) {
    const std::optional<unsigned> number = BoardNumber(name);
    if (!number) {
        return Fail(OpenFailure::kNoDevice, LIBUSB_SUCCESS);
    }
    const auto freeSlot = std::find_if(boards_.begin(), boards_.end(),
                                       [](const auto& board) { return !board.has_value(); });
    if (freeSlot == boards_.end()) {
        return Fail(OpenFailure::kNoFreeHandle, LIBUSB_SUCCESS);
    }
    if (context_ == nullptr) {
        const int error = libusb_init(&context_);
        if (error != LIBUSB_SUCCESS) {
            context_ = nullptr;
            return Fail(error);
        }
    }

    // Find the board among the devices with a known ID, in libusb's order.
    libusb_device** listed = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &listed);
    if (count < 0) {
        return Fail(static_cast<int>(count));
    }
    const DeviceList devices(listed);
    libusb_device* found = nullptr;
    unsigned matches = 0;
    bool bootRom = false;
    for (ssize_t i = 0; i < count && found == nullptr; ++i) {
        const DeviceKind kind = KindOf(listed[i]);
        bootRom = bootRom || kind == DeviceKind::kBootRom;
        if (kind == DeviceKind::kBoard && matches++ == *number) {
            found = listed[i];
        }
    }
    if (found == nullptr) {
        return Fail(bootRom ? OpenFailure::kBootRomOnly : OpenFailure::kNoDevice, LIBUSB_SUCCESS);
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
    const Endpoint* out = BulkPipe(board, kBulkOutPipe, false);
    const Endpoint* in = BulkPipe(board, kBulkInPipe, true);
    if (out == nullptr || in == nullptr) {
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
    const Endpoint* endpoint = board == nullptr ? nullptr : BulkPipe(*board, pipe, false);
    if (endpoint == nullptr || length > static_cast<std::uint32_t>(INT_MAX) ||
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
    const Endpoint* endpoint = board == nullptr ? nullptr : BulkPipe(*board, pipe, true);
    if (endpoint == nullptr || (length > 0 && buffer == nullptr)) {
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

const LibusbChannel::Endpoint* LibusbChannel::BulkPipe(const OpenedBoard& board, std::int16_t pipe,
                                                       bool in) const {
    if (pipe < 0 || static_cast<std::size_t>(pipe) >= board.pipes.size()) {
        return nullptr;
    }
    const Endpoint& endpoint = board.pipes[static_cast<std::size_t>(pipe)];
    if (!IsBulk(endpoint.attributes) || IsIn(endpoint.address) != in ||
        endpoint.maxPacketSize == 0) {
        return nullptr;
    }
    return &endpoint;
}

#include "board/libusb/libusb_port.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

#include "board/known_boards.h"

namespace {

// Bits 10..0 of wMaxPacketSize; the bits above count extra transactions of periodic endpoints.
constexpr std::uint16_t kMaxPacketSizeMask = 0x07FF;
// A string descriptor holds at most 126 UTF-16 units.
constexpr int kMaxStringBytes = 256;
// The most port numbers a path has: USB allows 7 tiers of hubs.
constexpr int kMaxPortDepth = 7;

// The reason a failed call reports for a libusb error, with libusb's name of the error.
UsbPortError ErrorOf(int usbError) {
    OpenFailure failure = OpenFailure::kUsbFailure;
    switch (usbError) {
        case LIBUSB_ERROR_ACCESS:
            failure = OpenFailure::kAccessDenied;
            break;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            failure = OpenFailure::kNoDevice;
            break;
        case LIBUSB_ERROR_BUSY:
            failure = OpenFailure::kBusy;
            break;
        default:
            break;
    }
    return {failure, libusb_error_name(usbError)};
}

// Owners of what libusb hands out, so that every way out gives it back.
struct ConfigDescriptorFree {
    void operator()(libusb_config_descriptor* config) const {
        libusb_free_config_descriptor(config);
    }
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigDescriptorFree>;

struct ContextExit {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
using Session = std::unique_ptr<libusb_context, ContextExit>;

// libusb's speeds by its own numbers.
constexpr std::array<std::pair<int, UsbBoardDescription::Speed>, 5> kSpeeds{{
    {LIBUSB_SPEED_LOW, UsbBoardDescription::Speed::kLow},
    {LIBUSB_SPEED_FULL, UsbBoardDescription::Speed::kFull},
    {LIBUSB_SPEED_HIGH, UsbBoardDescription::Speed::kHigh},
    {LIBUSB_SPEED_SUPER, UsbBoardDescription::Speed::kSuper},
    {LIBUSB_SPEED_SUPER_PLUS, UsbBoardDescription::Speed::kSuperPlus},
}};

UsbBoardDescription::Speed SpeedOf(int speed) {
    const auto known = std::find_if(kSpeeds.begin(), kSpeeds.end(),
                                    [speed](const auto& entry) { return entry.first == speed; });
    return known == kSpeeds.end() ? UsbBoardDescription::Speed::kUnknown : known->second;
}

// Where a device sits on the bus: a device that leaves and comes back gets a new address.
std::string PlaceOf(libusb_device* device) {
    return std::to_string(libusb_get_bus_number(device)) + "." +
           std::to_string(libusb_get_device_address(device));
}

bool ReadDescriptorOf(libusb_device* device, UsbDeviceDescriptor& descriptor) {
    libusb_device_descriptor read{};
    if (libusb_get_device_descriptor(device, &read) != LIBUSB_SUCCESS) {
        return false;
    }
    descriptor.id = {read.idVendor, read.idProduct};
    descriptor.bcdDevice = read.bcdDevice;
    descriptor.manufacturerIndex = read.iManufacturer;
    descriptor.productIndex = read.iProduct;
    descriptor.serialIndex = read.iSerialNumber;
    descriptor.speed = SpeedOf(libusb_get_device_speed(device));
    return true;
}

// Where a device is plugged in: its bus number, then the port numbers from the root hub down
// ("1-4.2", as Linux names it); empty when libusb does not know.
std::string PortPathOf(libusb_device* device) {
    std::array<std::uint8_t, kMaxPortDepth> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), kMaxPortDepth);
    if (depth <= 0) {
        return {};
    }
    std::string path = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < depth; ++i) {
        path += (i == 0 ? "" : ".") + std::to_string(ports[static_cast<std::size_t>(i)]);
    }
    return path;
}

// The FX2's boot ROM enumerates with its default descriptors at a boot-ROM ID: no strings, and an
// interface whose alternate setting 0 has no endpoints. A firmware that kept the FX2's IDs has
// either.
bool HasBootRomDescriptors(libusb_device* device, const UsbDeviceDescriptor& descriptor) {
    if (std::find(kBootRoms.begin(), kBootRoms.end(), descriptor.id) == kBootRoms.end() ||
        descriptor.manufacturerIndex != 0 || descriptor.productIndex != 0 ||
        descriptor.serialIndex != 0) {
        return false;
    }
    libusb_config_descriptor* active = nullptr;
    if (libusb_get_active_config_descriptor(device, &active) != LIBUSB_SUCCESS) {
        return false;
    }
    const ConfigDescriptor config(active);
    return config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0 &&
           config->interface[0].altsetting[0].bNumEndpoints == 0;
}

UsbDeviceInfo InfoOf(libusb_device* device) {
    UsbDeviceInfo info;
    info.place = PlaceOf(device);
    info.portPath = PortPathOf(device);
    UsbDeviceDescriptor descriptor;
    info.bootRomDescriptors = false;
    if (ReadDescriptorOf(device, descriptor)) {
        info.id = descriptor.id;
        info.descriptor = descriptor;
        info.bootRomDescriptors = HasBootRomDescriptors(device, descriptor);
    }
    return info;
}

bool IsIn(std::uint8_t requestType) {
    return (requestType & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
}

}  // namespace

void LibusbPort::DeviceListFree::operator()(libusb_device** list) const {
    libusb_free_device_list(list, 1);
}

void LibusbPort::HandleClose::operator()(libusb_device_handle* device) const {
    libusb_close(device);
}

LibusbPort::~LibusbPort() {
    while (!open_.empty()) {
        Close(open_.begin()->first);
    }
    if (context_ != nullptr) {
        libusb_exit(context_);
    }
    for (libusb_context* context : retired_) {
        libusb_exit(context);
    }
}

UsbPortError LibusbPort::StartSession() {
    if (context_ == nullptr) {
        if (const int error = libusb_init(&context_); error != LIBUSB_SUCCESS) {
            context_ = nullptr;
            return ErrorOf(error);
        }
    }
    return {};
}

UsbPortError LibusbPort::SessionList(DeviceList& list, std::ptrdiff_t& count) {
    if (UsbPortError error = StartSession(); error.failed()) {
        return error;
    }
    libusb_device** listed = nullptr;
    const ssize_t listedCount = libusb_get_device_list(context_, &listed);
    if (listedCount < 0) {
        return ErrorOf(static_cast<int>(listedCount));
    }
    list.reset(listed);
    count = listedCount;
    return {};
}

UsbPortError LibusbPort::List(std::vector<UsbDeviceInfo>& devices) {
    devices.clear();
    DeviceList list;
    std::ptrdiff_t count = 0;
    if (UsbPortError error = SessionList(list, count); error.failed()) {
        return error;
    }
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        devices.push_back(InfoOf(list.get()[i]));
    }
    return {};
}

void LibusbPort::EndSession() {
    if (context_ == nullptr) {
        return;
    }
    if (open_.empty()) {
        libusb_exit(context_);
    } else {
        retired_.push_back(context_);
    }
    context_ = nullptr;
}

Fx2BusLook LibusbPort::Look(
    const std::function<std::vector<std::size_t>(const std::vector<UsbDeviceInfo>&)>& pick,
    UsbDeviceInfo& opened, UsbPortError& denied) {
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
    const DeviceList list(listed);
    std::vector<UsbDeviceInfo> devices;
    for (ssize_t i = 0; i < count; ++i) {
        devices.push_back(InfoOf(listed[i]));
    }
    Fx2BusLook look = Fx2BusLook::kNotYet;
    for (const std::size_t i : pick(devices)) {
        libusb_device_handle* handle = nullptr;
        const int error = libusb_open(listed[i], &handle);
        if (error == LIBUSB_SUCCESS) {
            libusb_close(handle);
            opened = devices[i];
            return Fx2BusLook::kBack;
        }
        if (error == LIBUSB_ERROR_ACCESS) {
            denied = ErrorOf(error);
            look = Fx2BusLook::kAccessDenied;
        }
    }
    return look;
}

UsbPortError LibusbPort::Open(const UsbDeviceInfo& device, UsbPortHandle& handle) {
    // The open handle keeps the device; the list goes at once.
    DeviceList list;
    std::ptrdiff_t count = 0;
    if (UsbPortError error = SessionList(list, count); error.failed()) {
        return error;
    }
    libusb_device** const listed = list.get();
    libusb_device** const end = listed + count;
    libusb_device** const found =
        std::find_if(listed, end, [&](libusb_device* d) { return PlaceOf(d) == device.place; });
    if (found == end) {
        return ErrorOf(LIBUSB_ERROR_NO_DEVICE);
    }
    libusb_device_handle* opened = nullptr;
    if (const int error = libusb_open(*found, &opened); error != LIBUSB_SUCCESS) {
        return ErrorOf(error);
    }
    OpenDevice entry;
    entry.handle.reset(opened);
    entry.device = *found;
    handle = next_++;
    open_.emplace(handle, std::move(entry));
    return {};
}

UsbPortError LibusbPort::ReadPipes(UsbPortHandle handle, std::vector<UsbPipe>& pipes) {
    pipes.clear();
    OpenDevice* open = Find(handle);
    if (open == nullptr) {
        return ErrorOf(LIBUSB_ERROR_NO_DEVICE);
    }
    libusb_config_descriptor* active = nullptr;
    if (const int error = libusb_get_active_config_descriptor(open->device, &active);
        error != LIBUSB_SUCCESS) {
        // An unconfigured device has no active configuration: it cannot be the board.
        UsbPortError failed = ErrorOf(error);
        if (error == LIBUSB_ERROR_NOT_FOUND) {
            failed.failure = OpenFailure::kBadDescriptors;
        }
        return failed;
    }
    const ConfigDescriptor config(active);
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        open->interfaceNumber = setting.bInterfaceNumber;
        for (std::uint8_t i = 0; i < setting.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
            pipes.push_back(
                {endpoint.bEndpointAddress, endpoint.bmAttributes,
                 static_cast<std::uint16_t>(endpoint.wMaxPacketSize & kMaxPacketSizeMask)});
        }
    }
    return {};
}

UsbPortError LibusbPort::Claim(UsbPortHandle handle, const std::vector<UsbPipe>& pipes) {
    OpenDevice* open = Find(handle);
    if (open == nullptr) {
        return ErrorOf(LIBUSB_ERROR_NO_DEVICE);
    }
    // One packet of the IN pipe holds every read the system makes, so none allocates later.
    if (const std::optional<UsbPipe> in = BulkPipe(pipes, kBulkInPipe, true)) {
        open->readPackets.resize(in->maxPacketSize);
    }
    // usbtest knows the FX2's IDs: its kernel driver is set aside while the interface is
    // claimed; platforms without kernel drivers report "not supported", harmless.
    libusb_set_auto_detach_kernel_driver(open->handle.get(), 1);
    if (const int error = libusb_claim_interface(open->handle.get(), open->interfaceNumber);
        error != LIBUSB_SUCCESS) {
        return ErrorOf(error);
    }
    open->claimed = true;
    return {};
}

UsbPortError LibusbPort::ReadDescriptor(UsbPortHandle handle, UsbDeviceDescriptor& descriptor) {
    const OpenDevice* open = Find(handle);
    if (open == nullptr || !ReadDescriptorOf(open->device, descriptor)) {
        return ErrorOf(LIBUSB_ERROR_NO_DEVICE);
    }
    return {};
}

std::string LibusbPort::StringDescriptor(UsbPortHandle handle, std::uint8_t index) {
    const OpenDevice* open = Find(handle);
    if (open == nullptr || index == 0) {
        return {};
    }
    std::array<unsigned char, kMaxStringBytes> text{};
    const int length = libusb_get_string_descriptor_ascii(open->handle.get(), index, text.data(),
                                                          static_cast<int>(text.size()));
    return length > 0 ? std::string(text.begin(), text.begin() + length) : std::string{};
}

void LibusbPort::Close(UsbPortHandle handle) {
    const auto found = open_.find(handle);
    if (found == open_.end()) {
        return;
    }
    if (found->second.claimed) {
        libusb_release_interface(found->second.handle.get(), found->second.interfaceNumber);
    }
    open_.erase(found);  // closes the device
}

UsbTransferResult LibusbPort::Control(UsbPortHandle handle, const SetupPacket& setup,
                                      std::uint8_t* data) {
    OpenDevice* open = Find(handle);
    if (open == nullptr) {
        return {};
    }
    const int transferred = libusb_control_transfer(
        open->handle.get(), setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex, data,
        setup.wLength, kUsbTransferTimeoutMilliseconds);
    if (transferred < 0) {
        return {};
    }
    const auto bytes = static_cast<std::uint32_t>(transferred);
    const bool out = !IsIn(setup.bmRequestType);
    return {!(out && bytes != setup.wLength), bytes};
}

UsbTransferResult LibusbPort::BulkOut(UsbPortHandle handle, const UsbPipe& pipe,
                                      const std::uint8_t* data, std::uint32_t length) {
    OpenDevice* open = Find(handle);
    if (open == nullptr || length > static_cast<std::uint32_t>(INT_MAX)) {
        return {};
    }
    int transferred = 0;
    // libusb takes one non-const pointer for both directions; an OUT transfer only reads it.
    const int error = libusb_bulk_transfer(
        open->handle.get(), pipe.address, const_cast<std::uint8_t*>(data), static_cast<int>(length),
        &transferred, kUsbTransferTimeoutMilliseconds);
    const auto bytes = static_cast<std::uint32_t>(std::max(transferred, 0));
    return {error == LIBUSB_SUCCESS && bytes == length, bytes};
}

UsbTransferResult LibusbPort::BulkIn(UsbPortHandle handle, const UsbPipe& pipe, std::uint8_t* data,
                                     std::uint32_t length) {
    OpenDevice* open = Find(handle);
    if (open == nullptr) {
        return {};
    }
    // Whole packets: a board that answers a full packet to a short read cannot overflow.
    const std::uint64_t packetSize = pipe.maxPacketSize;
    const std::uint64_t wholePackets = (length + packetSize - 1) / packetSize * packetSize;
    if (wholePackets > static_cast<std::uint64_t>(INT_MAX)) {
        return {};
    }
    if (open->readPackets.size() < wholePackets) {
        open->readPackets.resize(static_cast<std::size_t>(wholePackets));
    }
    int transferred = 0;
    const int error = libusb_bulk_transfer(open->handle.get(), pipe.address,
                                           open->readPackets.data(), static_cast<int>(wholePackets),
                                           &transferred, kUsbTransferTimeoutMilliseconds);
    const std::uint32_t stored =
        std::min(static_cast<std::uint32_t>(std::max(transferred, 0)), length);
    if (stored > 0) {
        std::memcpy(data, open->readPackets.data(), stored);
    }
    return {error == LIBUSB_SUCCESS, stored};
}

LibusbPort::OpenDevice* LibusbPort::Find(UsbPortHandle handle) {
    const auto found = open_.find(handle);
    return found == open_.end() ? nullptr : &found->second;
}

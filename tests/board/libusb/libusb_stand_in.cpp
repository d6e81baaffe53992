#include "libusb_stand_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

#include "board/known_boards.h"

// The opaque types of libusb.h, completed here for the stand-in.
struct libusb_context {
    int unused = 0;
};
struct libusb_device {
    std::size_t index = 0;
};
struct libusb_device_handle {
    std::size_t device = 0;
    bool claimed = false;
    int interfaceNumber = -1;
};

namespace usb_stand_in {
namespace {

// Larger than any FIFO the virtual board can hold.
constexpr std::size_t kDrainBytes = 1 << 16;

struct ConfigHolder {
    libusb_config_descriptor config{};
    libusb_interface interface {};
    libusb_interface_descriptor setting{};
    std::vector<libusb_endpoint_descriptor> endpoints;
};

struct World {
    Bus bus;
    std::deque<libusb_device> deviceObjects;
    std::map<const libusb_config_descriptor*, std::unique_ptr<ConfigHolder>> configs;
};

World& TheWorld() {
    static World world;
    return world;
}

libusb_device* DeviceObject(std::size_t index) {
    World& world = TheWorld();
    while (world.deviceObjects.size() <= index) {
        world.deviceObjects.push_back({world.deviceObjects.size()});
    }
    if (world.bus.references.size() <= index) {
        world.bus.references.resize(index + 1, 0);
    }
    return &world.deviceObjects[index];
}

// Numbers the transfer and decides whether a fault takes it before the device sees it.
std::optional<int> Fault() {
    Bus& bus = TheBus();
    const auto number = static_cast<std::uint32_t>(bus.transfers.size() + 1);
    if (bus.faults.vanishAtTransfer != 0 && number >= bus.faults.vanishAtTransfer) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    if (const auto it = bus.faults.errorAtTransfer.find(number);
        it != bus.faults.errorAtTransfer.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool ShortNow() {
    const Bus& bus = TheBus();
    return bus.faults.shortAtTransfer != 0 &&
           bus.transfers.size() + 1 == bus.faults.shortAtTransfer;
}

int Record(Transfer transfer, int result, int transferred) {
    transfer.result = result;
    transfer.transferred = transferred;
    TheBus().transfers.push_back(std::move(transfer));
    return result;
}

// Bulk IN as a host controller sees it: packets of at most wMaxPacketSize until a short packet
// or a full buffer; a packet larger than the room left overflows.
int ReceivePackets(Device& device, int pipe, unsigned char* data, int length, int& transferred) {
    const std::uint16_t packetSize = device.endpoints[static_cast<std::size_t>(pipe)].maxPacketSize;
    transferred = 0;
    while (true) {
        if (device.pendingIn.empty() && device.board != nullptr) {
            std::vector<std::uint8_t> fifo(kDrainBytes);
            std::uint32_t received = 0;
            if (device.board->BulkIn(pipe, fifo, received)) {
                device.pendingIn.insert(device.pendingIn.end(), fifo.begin(),
                                        fifo.begin() + received);
            }
        }
        if (device.pendingIn.empty()) {
            return LIBUSB_ERROR_TIMEOUT;  // the device NAKs until the host gives up
        }
        const int packet =
            static_cast<int>(std::min<std::size_t>(packetSize, device.pendingIn.size()));
        if (packet > length - transferred) {
            device.pendingIn.erase(device.pendingIn.begin(), device.pendingIn.begin() + packet);
            return LIBUSB_ERROR_OVERFLOW;
        }
        std::copy_n(device.pendingIn.begin(), packet, data + transferred);
        device.pendingIn.erase(device.pendingIn.begin(), device.pendingIn.begin() + packet);
        transferred += packet;
        if (packet < packetSize || transferred == length) {
            return LIBUSB_SUCCESS;
        }
    }
}

bool Present(const Device& device) {
    const int now = TheBus().nowMs;
    return (device.presentFromMs < 0 || now >= device.presentFromMs) &&
           (device.absentFromMs < 0 || now < device.absentFromMs);
}

constexpr std::uint8_t kLoadRequest = 0xA0;
constexpr std::uint16_t kCpucs = 0xE600;
constexpr std::size_t kLargestLoad = 4096;

bool InsideLoadableRam(std::uint32_t first, std::size_t length) {
    const std::uint32_t last = first + static_cast<std::uint32_t>(length) - 1;
    return length <= kLargestLoad && ((last <= 0x3FFF) || (first >= 0xE000 && last <= 0xE1FF) ||
                                      (first == kCpucs && length == 1));
}

// The load request as the FX2's USB core answers it. Returns the result of the transfer; a
// release of the CPU sets `released`.
int AnswerLoadRequest(Fx2Core& core, const SetupPacket& setup, unsigned char* data,
                      bool& released) {
    const bool in = (setup.bmRequestType & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
    const std::uint32_t number = static_cast<std::uint32_t>(TheBus().transfers.size() + 1);
    if (setup.wLength == 0 || !InsideLoadableRam(setup.wValue, setup.wLength) ||
        (!in && core.stallWriteAt == number)) {
        return LIBUSB_ERROR_PIPE;
    }
    if (in) {
        std::copy_n(core.ram.begin() + setup.wValue, setup.wLength, data);
        if (core.corruptReadAt == number) {
            data[setup.wLength / 2] ^= 0x10;
        }
        return setup.wLength;
    }
    std::copy_n(data, setup.wLength, core.ram.begin() + setup.wValue);
    if (setup.wValue == kCpucs) {
        const bool hold = (data[0] & 0x01) != 0;
        core.holds += hold && !core.cpuHeld;
        released = !hold && core.cpuHeld;
        core.releases += released;
        core.cpuHeld = hold;
    }
    return setup.wLength;
}

// The device leaves the bus now and, as its core says, comes back as another one.
void Reenumerate(std::size_t index) {
    Bus& bus = TheBus();
    Device& device = bus.devices.at(index);
    device.absentFromMs = bus.nowMs;
    const Reenumeration what = device.core->reenumeration;
    if (what.as == nullptr) {
        return;
    }
    Device back = *what.as;
    back.presentFromMs = bus.nowMs + what.backAfterMs;
    back.deniedUntilMs = back.presentFromMs + what.deniedForMs;
    back.address = static_cast<std::uint8_t>(100 + bus.devices.size());
    // Back in the same hub port: the same port path, and the entry the one that left had.
    back.ports = device.ports.empty()
                     ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(index + 1)}
                     : device.ports;
    back.listedAs = device.listedAs.value_or(index);
    bus.devices.push_back(std::move(back));  // `device` is not used after this
}

}  // namespace

Device BootRomDevice(std::shared_ptr<Device> as, int backAfterMs) {
    Device device;
    device.hasStrings = false;
    device.endpoints = {};
    device.core = std::make_shared<Fx2Core>();
    device.core->reenumeration.as = std::move(as);
    device.core->reenumeration.backAfterMs = backAfterMs;
    return device;
}

Device FirmwareDeviceAt(std::vector<std::uint8_t> ports, std::string serial) {
    Device device;
    device.id = kFirmwareBoard;
    device.ports = std::move(ports);
    device.serial = std::move(serial);
    return device;
}

std::vector<Endpoint> BoardEndpoints(std::uint16_t packetSize) {
    return {
        {0x01, LIBUSB_TRANSFER_TYPE_BULK, 64},
        {0x81, LIBUSB_TRANSFER_TYPE_BULK, 64},
        {0x02, LIBUSB_TRANSFER_TYPE_BULK, packetSize},
        {0x86, LIBUSB_TRANSFER_TYPE_BULK, packetSize},
    };
}

bool Bus::AllReturned() const {
    return listsHeld == 0 && configsHeld == 0 && handlesHeld == 0 && contextsHeld == 0 &&
           std::all_of(references.begin(), references.end(), [](int r) { return r == 0; });
}

Bus& TheBus() {
    return TheWorld().bus;
}

void ResetBus() {
    World& world = TheWorld();
    world.bus = Bus{};
    world.deviceObjects.clear();
    world.configs.clear();
}

}  // namespace usb_stand_in

using usb_stand_in::Device;
using usb_stand_in::Kind;
using usb_stand_in::TheBus;
using usb_stand_in::Transfer;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** context) {
    auto& bus = TheBus();
    ++bus.inits;
    if (bus.faults.initError != 0) {
        return bus.faults.initError;
    }
    EXPECT_NE(context, nullptr) << "the channel keeps a context of its own";
    if (context != nullptr) {
        *context = new libusb_context;
        ++bus.contextsHeld;
    }
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* context) {
    auto& bus = TheBus();
    ++bus.exits;
    if (context != nullptr) {
        --bus.contextsHeld;
        delete context;
    }
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* context, libusb_device*** list) {
    auto& bus = TheBus();
    EXPECT_NE(context, nullptr);
    if (bus.faults.listError != 0) {
        return bus.faults.listError;
    }
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < bus.devices.size(); ++i) {
        if (usb_stand_in::Present(bus.devices[i])) {
            present.push_back(i);
        }
    }
    const auto entry = [&](std::size_t i) { return bus.devices[i].listedAs.value_or(i); };
    std::stable_sort(present.begin(), present.end(),
                     [&](std::size_t a, std::size_t b) { return entry(a) < entry(b); });
    const std::size_t count = present.size();
    *list = new libusb_device*[count + 1];
    for (std::size_t i = 0; i < count; ++i) {
        (*list)[i] = usb_stand_in::DeviceObject(present[i]);
        ++bus.references[present[i]];
    }
    (*list)[count] = nullptr;
    ++bus.listsHeld;
    return static_cast<ssize_t>(count);
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unrefDevices) {
    auto& bus = TheBus();
    if (list == nullptr) {
        return;
    }
    if (unrefDevices != 0) {
        for (libusb_device** device = list; *device != nullptr; ++device) {
            --bus.references[(*device)->index];
        }
    }
    delete[] list;
    --bus.listsHeld;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* device,
                                             libusb_device_descriptor* descriptor) {
    const Device& model = TheBus().devices.at(device->index);
    if (!model.descriptorReadable) {
        return LIBUSB_ERROR_IO;
    }
    *descriptor = libusb_device_descriptor{};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = 0x0200;
    descriptor->bMaxPacketSize0 = 64;
    descriptor->idVendor = model.id.vendor;
    descriptor->idProduct = model.id.product;
    descriptor->bcdDevice = model.bcdDevice;
    if (model.hasStrings) {
        descriptor->iManufacturer = 1;
        descriptor->iProduct = 2;
        descriptor->iSerialNumber = 3;
    }
    descriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle) {
    auto& bus = TheBus();
    if (bus.faults.openError != 0) {
        return bus.faults.openError;
    }
    EXPECT_GT(bus.references.at(device->index), 0) << "opened a device it holds no reference to";
    if (bus.nowMs < bus.devices.at(device->index).deniedUntilMs) {
        return LIBUSB_ERROR_ACCESS;
    }
    if (!usb_stand_in::Present(bus.devices.at(device->index))) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    *handle = new libusb_device_handle{device->index};
    bus.opened.push_back(device->index);
    ++bus.references[device->index];
    ++bus.handlesHeld;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
    auto& bus = TheBus();
    ++bus.closes;
    --bus.references.at(handle->device);
    --bus.handlesHeld;
    EXPECT_FALSE(handle->claimed) << "closed with the interface still claimed";
    delete handle;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* device,
                                                    libusb_config_descriptor** config) {
    auto& bus = TheBus();
    if (bus.faults.configError != 0) {
        return bus.faults.configError;
    }
    const Device& model = bus.devices.at(device->index);
    if (!model.configured) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    auto holder = std::make_unique<usb_stand_in::ConfigHolder>();
    for (const usb_stand_in::Endpoint& endpoint : model.endpoints) {
        libusb_endpoint_descriptor descriptor{};
        descriptor.bLength = LIBUSB_DT_ENDPOINT_SIZE;
        descriptor.bDescriptorType = LIBUSB_DT_ENDPOINT;
        descriptor.bEndpointAddress = endpoint.address;
        descriptor.bmAttributes = endpoint.attributes;
        descriptor.wMaxPacketSize = endpoint.maxPacketSize;
        holder->endpoints.push_back(descriptor);
    }
    holder->setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
    holder->setting.bDescriptorType = LIBUSB_DT_INTERFACE;
    holder->setting.bInterfaceNumber = model.interfaceNumber;
    holder->setting.bNumEndpoints = static_cast<std::uint8_t>(holder->endpoints.size());
    holder->setting.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    holder->setting.endpoint = holder->endpoints.data();
    holder->interface.altsetting = &holder->setting;
    holder->interface.num_altsetting = 1;
    holder->config.bLength = LIBUSB_DT_CONFIG_SIZE;
    holder->config.bDescriptorType = LIBUSB_DT_CONFIG;
    holder->config.bNumInterfaces = model.hasInterface ? 1 : 0;
    holder->config.bConfigurationValue = 1;
    holder->config.interface = model.hasInterface ? &holder->interface : nullptr;
    *config = &holder->config;
    usb_stand_in::TheWorld().configs.emplace(*config, std::move(holder));
    ++bus.configsHeld;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor* config) {
    if (config == nullptr) {
        return;
    }
    auto& configs = usb_stand_in::TheWorld().configs;
    ASSERT_EQ(configs.erase(config), 1u) << "freed a descriptor the stand-in did not give out";
    --TheBus().configsHeld;
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle* handle, int enable) {
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(enable, 1);
    ++TheBus().autoDetachRequests;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
    auto& bus = TheBus();
    if (bus.faults.claimError != 0) {
        return bus.faults.claimError;
    }
    if (interfaceNumber != bus.devices.at(handle->device).interfaceNumber) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    handle->claimed = true;
    handle->interfaceNumber = interfaceNumber;
    bus.claimed.push_back(interfaceNumber);
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interfaceNumber) {
    EXPECT_TRUE(handle->claimed && handle->interfaceNumber == interfaceNumber)
        << "released interface " << interfaceNumber << " that was not claimed";
    handle->claimed = false;
    TheBus().released.push_back(interfaceNumber);
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t bmRequestType,
                                        uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                        unsigned char* data, uint16_t wLength,
                                        unsigned int timeout) {
    auto& bus = TheBus();
    Transfer transfer;
    transfer.kind = Kind::kControl;
    transfer.device = handle->device;
    transfer.setup = SetupPacket{bmRequestType, bRequest, wValue, wIndex, wLength};
    transfer.length = wLength;
    transfer.timeout = timeout;
    const bool in = (bmRequestType & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
    if (!in && wLength > 0) {
        transfer.sent.assign(data, data + wLength);
    }
    if (const std::optional<int> error = usb_stand_in::Fault()) {
        return usb_stand_in::Record(std::move(transfer), *error, 0);
    }
    Device& device = bus.devices.at(handle->device);
    if (!usb_stand_in::Present(device)) {
        return usb_stand_in::Record(std::move(transfer), LIBUSB_ERROR_NO_DEVICE, 0);
    }
    const bool vendorToDevice = (bmRequestType & 0x7F) == 0x40;  // vendor type, the device
    if (device.core != nullptr && vendorToDevice && bRequest == usb_stand_in::kLoadRequest) {
        bool released = false;
        const int result =
            usb_stand_in::AnswerLoadRequest(*device.core, transfer.setup, data, released);
        const std::size_t index = handle->device;
        usb_stand_in::Record(std::move(transfer), result, std::max(result, 0));
        if (released) {
            usb_stand_in::Reenumerate(index);
        }
        return result;
    }
    std::uint32_t transferred = 0;
    if (device.board == nullptr ||
        !device.board->ControlTransfer(transfer.setup, std::span(data, wLength), transferred)) {
        return usb_stand_in::Record(std::move(transfer), LIBUSB_ERROR_PIPE, 0);
    }
    int count = static_cast<int>(transferred);
    if (usb_stand_in::ShortNow() && count > 0) {
        --count;
    }
    return usb_stand_in::Record(std::move(transfer), count, count);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int timeout) {
    auto& bus = TheBus();
    *transferred = 0;
    Transfer transfer;
    transfer.kind = Kind::kBulk;
    transfer.device = handle->device;
    transfer.endpoint = endpoint;
    transfer.length = length;
    transfer.timeout = timeout;
    EXPECT_TRUE(handle->claimed) << "bulk transfer on an interface that is not claimed";
    const bool in = (endpoint & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
    if (!in && length > 0) {
        transfer.sent.assign(data, data + length);
    }
    if (const std::optional<int> error = usb_stand_in::Fault()) {
        return usb_stand_in::Record(std::move(transfer), *error, 0);
    }
    Device& device = bus.devices.at(handle->device);
    const auto found =
        std::find_if(device.endpoints.begin(), device.endpoints.end(),
                     [endpoint](const usb_stand_in::Endpoint& e) { return e.address == endpoint; });
    if (found == device.endpoints.end()) {
        return usb_stand_in::Record(std::move(transfer), LIBUSB_ERROR_NOT_FOUND, 0);
    }
    const int pipe = static_cast<int>(found - device.endpoints.begin());
    if (in) {
        const int error = usb_stand_in::ReceivePackets(device, pipe, data, length, *transferred);
        if (error == LIBUSB_SUCCESS && usb_stand_in::ShortNow() && *transferred > 0) {
            --*transferred;
        }
        return usb_stand_in::Record(std::move(transfer), error, *transferred);
    }
    if (device.board == nullptr ||
        !device.board->BulkOut(pipe, std::span(data, static_cast<std::size_t>(length)))) {
        return usb_stand_in::Record(std::move(transfer), LIBUSB_ERROR_PIPE, 0);
    }
    *transferred = usb_stand_in::ShortNow() && length > 0 ? length - 1 : length;
    return usb_stand_in::Record(std::move(transfer), LIBUSB_SUCCESS, *transferred);
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* /*device*/) {
    return 1;
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* device) {
    const Device& model = TheBus().devices.at(device->index);
    return model.address != 0 ? model.address : static_cast<uint8_t>(device->index + 1);
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int length) {
    const Device& model = TheBus().devices.at(device->index);
    const std::vector<uint8_t> path =
        model.ports.empty() ? std::vector<uint8_t>{static_cast<uint8_t>(device->index + 1)}
                            : model.ports;
    if (static_cast<int>(path.size()) > length) {
        return LIBUSB_ERROR_OVERFLOW;
    }
    std::copy(path.begin(), path.end(), ports);
    return static_cast<int>(path.size());
}

int LIBUSB_CALL libusb_get_device_speed(libusb_device* device) {
    return TheBus().devices.at(device->index).speed;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* handle,
                                                   uint8_t descriptorIndex, unsigned char* data,
                                                   int length) {
    const Device& model = TheBus().devices.at(handle->device);
    const std::string* texts[] = {&model.manufacturer, &model.product, &model.serial};
    if (!model.hasStrings || descriptorIndex < 1 || descriptorIndex > 3) {
        return LIBUSB_ERROR_PIPE;
    }
    const std::string& text = *texts[descriptorIndex - 1];
    const int size = std::min(static_cast<int>(text.size()), length - 1);
    std::copy_n(text.begin(), size, data);
    data[size] = 0;
    return size;
}

}  // extern "C"

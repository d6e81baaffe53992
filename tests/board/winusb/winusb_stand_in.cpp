#include "winusb_stand_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <span>

#include "sim/fx2/fx2_boot_rom.h"

namespace winusb_stand_in {
namespace {

// Larger than any FIFO the virtual board can hold.
constexpr std::size_t kDrainBytes = 1 << 16;
constexpr std::uintptr_t kKeyBase = 0x1000;
constexpr std::uintptr_t kFileBase = 0x2000;

// A device information set: the devices it lists, or the interfaces (by device) for `guid`.
struct DeviceSet {
    bool interfaces = false;
    GUID guid{};
    std::vector<std::size_t> devices;
    bool destroyed = false;
};

struct UsbHandle {
    std::size_t device = 0;
    bool freed = false;
};

struct World {
    Bus bus;
    std::deque<DeviceSet> sets;
    std::deque<UsbHandle> usbHandles;
    std::vector<bool> filesOpen;  // per device
    std::vector<bool> autoFlush;  // per device, from the channel's pipe policy
    DWORD lastError = ERROR_SUCCESS;
    // The loaded board on its way back: its index in Bus::devices and when it arrives.
    std::optional<std::pair<std::size_t, int>> returning;
};

World& TheWorld() {
    static World world;
    return world;
}

DWORD Error(DWORD error) {
    TheWorld().lastError = error;
    return error;
}

DeviceSet* SetOf(HDEVINFO handle) {
    for (DeviceSet& set : TheWorld().sets) {
        if (static_cast<HDEVINFO>(&set) == handle) {
            if (set.destroyed) {
                ADD_FAILURE() << "a device information set used after SetupDiDestroyDeviceInfoList";
                return nullptr;
            }
            return &set;
        }
    }
    ADD_FAILURE() << "a device information set that was never given out";
    return nullptr;
}

UsbHandle* UsbOf(WINUSB_INTERFACE_HANDLE handle) {
    for (UsbHandle& usb : TheWorld().usbHandles) {
        if (static_cast<WINUSB_INTERFACE_HANDLE>(&usb) == handle) {
            if (usb.freed) {
                ADD_FAILURE() << "a WinUSB handle used after WinUsb_Free";
                return nullptr;
            }
            return &usb;
        }
    }
    ADD_FAILURE() << "a WinUSB handle that was never given out";
    return nullptr;
}

bool Bound(const Device& device) {
    return device.service == L"WinUSB";
}

// Devices by DevInst: index + 1, so that 0 is no device.
std::optional<std::size_t> DeviceOf(const SP_DEVINFO_DATA* data) {
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->DevInst == 0 ||
        data->DevInst > TheBus().devices.size()) {
        ADD_FAILURE() << "a device information element the stand-in did not give";
        return std::nullopt;
    }
    return data->DevInst - 1;
}

std::wstring HardwareIds(const Device& device) {
    wchar_t text[96];
    std::swprintf(text, 96, L"USB\\VID_%04X&PID_%04X&REV_0001", device.id.vendor,
                  device.id.product);
    std::wstring ids(text);
    ids.push_back(L'\0');
    std::swprintf(text, 96, L"USB\\VID_%04X&PID_%04X", device.id.vendor, device.id.product);
    ids.append(text);
    ids.push_back(L'\0');
    ids.push_back(L'\0');
    return ids;
}

std::wstring GuidText(const GUID& g) {
    wchar_t text[40];
    std::swprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Copies a value of `bytes` bytes the way Windows does: the size needed always, the value only
// when it fits.
BOOL GiveValue(const void* value, DWORD bytes, PBYTE buffer, DWORD size, PDWORD required) {
    if (required != nullptr) {
        *required = bytes;
    }
    if (buffer == nullptr || size < bytes) {
        Error(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value, bytes);
    return TRUE;
}

HDEVINFO WINAPI GetClassDevs(const GUID* guid, PCWSTR enumerator, HWND, DWORD flags) {
    World& world = TheWorld();
    if (world.returning && world.bus.nowMs >= world.returning->second) {
        world.bus.devices[world.returning->first].present = true;
        world.returning.reset();
    }
    DeviceSet set;
    const Bus& bus = world.bus;
    if ((flags & DIGCF_DEVICEINTERFACE) != 0) {
        EXPECT_NE(guid, nullptr);
        EXPECT_NE(flags & DIGCF_PRESENT, 0u) << "only present devices";
        set.interfaces = true;
        set.guid = *guid;
        for (std::size_t i = 0; i < bus.devices.size(); ++i) {
            const Device& d = bus.devices[i];
            if (d.present && Bound(d) && d.interfaceGuid && IsEqualGUID(*d.interfaceGuid, *guid)) {
                set.devices.push_back(i);
            }
        }
    } else {
        EXPECT_EQ(std::wstring(enumerator == nullptr ? L"" : enumerator), L"USB");
        EXPECT_NE(flags & DIGCF_PRESENT, 0u) << "only present devices";
        for (std::size_t i = 0; i < bus.devices.size(); ++i) {
            if (bus.devices[i].present) {
                set.devices.push_back(i);
            }
        }
    }
    world.sets.push_back(set);
    ++world.bus.setsHeld;
    return static_cast<HDEVINFO>(&world.sets.back());
}

BOOL WINAPI EnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data) {
    DeviceSet* set = SetOf(handle);
    if (set == nullptr || set->interfaces || index >= set->devices.size()) {
        Error(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    EXPECT_EQ(data->cbSize, sizeof(SP_DEVINFO_DATA));
    data->DevInst = static_cast<DWORD>(set->devices[index] + 1);
    return TRUE;
}

BOOL WINAPI GetDeviceRegistryProperty(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property,
                                      PDWORD type, PBYTE buffer, DWORD size, PDWORD required) {
    const std::optional<std::size_t> device = SetOf(handle) ? DeviceOf(data) : std::nullopt;
    if (!device) {
        Error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Device& d = TheBus().devices[*device];
    std::wstring value;
    DWORD valueType = REG_SZ;
    if (property == SPDRP_HARDWAREID) {
        value = HardwareIds(d);
        valueType = REG_MULTI_SZ;
    } else if (property == SPDRP_SERVICE && !d.service.empty()) {
        value = d.service;
        value.push_back(L'\0');
    } else {
        Error(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (type != nullptr) {
        *type = valueType;
    }
    return GiveValue(value.data(), static_cast<DWORD>(value.size() * sizeof(wchar_t)), buffer, size,
                     required);
}

HKEY WINAPI OpenDevRegKey(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD scope, DWORD, DWORD keyType,
                          REGSAM) {
    const std::optional<std::size_t> device = SetOf(handle) ? DeviceOf(data) : std::nullopt;
    EXPECT_EQ(scope, static_cast<DWORD>(DICS_FLAG_GLOBAL));
    EXPECT_EQ(keyType, static_cast<DWORD>(DIREG_DEV)) << "the device's hardware key";
    if (!device) {
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    ++TheBus().keysHeld;
    return reinterpret_cast<HKEY>(kKeyBase + *device);
}

LSTATUS WINAPI FakeRegQueryValue(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                 LPDWORD size) {
    const auto device = reinterpret_cast<std::uintptr_t>(key) - kKeyBase;
    if (device >= TheBus().devices.size()) {
        ADD_FAILURE() << "a registry key the stand-in did not give";
        return ERROR_INVALID_HANDLE;
    }
    const Device& d = TheBus().devices[device];
    if (std::wstring(name) != L"DeviceInterfaceGUIDs" || !d.interfaceGuid) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::wstring value = GuidText(*d.interfaceGuid);
    value.push_back(L'\0');
    value.push_back(L'\0');
    const auto bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (type != nullptr) {
        *type = REG_MULTI_SZ;
    }
    if (size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const DWORD room = *size;
    *size = bytes;
    if (data == nullptr || room < bytes) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data(), bytes);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI FakeRegCloseKey(HKEY) {
    --TheBus().keysHeld;
    return ERROR_SUCCESS;
}

BOOL WINAPI EnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA, const GUID* guid, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
    DeviceSet* set = SetOf(handle);
    if (set == nullptr || !set->interfaces || !IsEqualGUID(*guid, set->guid) ||
        index >= set->devices.size()) {
        Error(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    EXPECT_EQ(data->cbSize, sizeof(SP_DEVICE_INTERFACE_DATA));
    data->InterfaceClassGuid = set->guid;
    data->Reserved = set->devices[index] + 1;
    return TRUE;
}

BOOL WINAPI GetDeviceInterfaceDetail(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                     PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                     PDWORD required, PSP_DEVINFO_DATA device) {
    if (SetOf(handle) == nullptr || data->Reserved == 0 ||
        data->Reserved > TheBus().devices.size()) {
        Error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::size_t index = data->Reserved - 1;
    const std::wstring path = PathOf(index);
    const auto bytes = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                          (path.size() + 1) * sizeof(wchar_t));
    if (required != nullptr) {
        *required = bytes;
    }
    if (detail == nullptr || size < bytes) {
        Error(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    EXPECT_EQ(detail->cbSize, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    if (device != nullptr) {
        EXPECT_EQ(device->cbSize, sizeof(SP_DEVINFO_DATA));
        device->DevInst = static_cast<DWORD>(index + 1);
    }
    return TRUE;
}

BOOL WINAPI DestroyDeviceInfoList(HDEVINFO handle) {
    if (DeviceSet* set = SetOf(handle)) {
        set->destroyed = true;
        --TheBus().setsHeld;
    }
    return TRUE;
}

HANDLE WINAPI FakeCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                             DWORD disposition, DWORD flags, HANDLE) {
    World& world = TheWorld();
    Bus& bus = world.bus;
    bus.createdPaths.emplace_back(path);
    bus.createFlags = flags;
    bus.createShare = share;
    EXPECT_EQ(access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(disposition, static_cast<DWORD>(OPEN_EXISTING));
    for (std::size_t i = 0; i < bus.devices.size(); ++i) {
        if (PathOf(i) != path || !Bound(bus.devices[i]) || !bus.devices[i].present) {
            continue;
        }
        if (bus.devices[i].createError != ERROR_SUCCESS) {
            Error(bus.devices[i].createError);
            return INVALID_HANDLE_VALUE;
        }
        if (world.filesOpen.size() < bus.devices.size()) {
            world.filesOpen.resize(bus.devices.size(), false);
        }
        EXPECT_FALSE(world.filesOpen[i]) << "WinUSB gives a device to one opener at a time";
        world.filesOpen[i] = true;
        ++bus.filesHeld;
        return reinterpret_cast<HANDLE>(kFileBase + i);
    }
    Error(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

std::optional<std::size_t> FileDevice(HANDLE file) {
    const auto index = reinterpret_cast<std::uintptr_t>(file) - kFileBase;
    World& world = TheWorld();
    if (index >= world.filesOpen.size() || !world.filesOpen[index]) {
        ADD_FAILURE() << "a file handle that is not open";
        return std::nullopt;
    }
    return index;
}

BOOL WINAPI CloseFile(HANDLE file) {
    Bus& bus = TheBus();
    ++bus.closes;
    if (const std::optional<std::size_t> device = FileDevice(file)) {
        TheWorld().filesOpen[*device] = false;
        --bus.filesHeld;
        return TRUE;
    }
    return FALSE;
}

DWORD WINAPI LastError() {
    return TheWorld().lastError;
}

BOOL WINAPI Initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE usb) {
    const std::optional<std::size_t> device = FileDevice(file);
    if (!device) {
        return FALSE;
    }
    const Device& d = TheBus().devices[*device];
    if (d.initializeError != ERROR_SUCCESS) {
        Error(d.initializeError);
        return FALSE;
    }
    World& world = TheWorld();
    world.usbHandles.push_back({*device, false});
    ++world.bus.usbHeld;
    if (world.autoFlush.size() < world.bus.devices.size()) {
        world.autoFlush.resize(world.bus.devices.size(), false);
    }
    world.autoFlush[*device] = false;
    *usb = &world.usbHandles.back();
    return TRUE;
}

BOOL WINAPI Free(WINUSB_INTERFACE_HANDLE handle) {
    Bus& bus = TheBus();
    ++bus.frees;
    if (UsbHandle* usb = UsbOf(handle)) {
        usb->freed = true;
        --bus.usbHeld;
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE handle, UCHAR alternate,
                                   PUSB_INTERFACE_DESCRIPTOR descriptor) {
    UsbHandle* usb = UsbOf(handle);
    if (usb == nullptr || alternate != 0) {
        Error(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    *descriptor = USB_INTERFACE_DESCRIPTOR{};
    descriptor->bLength = sizeof(USB_INTERFACE_DESCRIPTOR);
    descriptor->bDescriptorType = 4;
    descriptor->bNumEndpoints = static_cast<UCHAR>(TheBus().devices[usb->device].pipes.size());
    descriptor->bInterfaceClass = 0xFF;
    return TRUE;
}

BOOL WINAPI QueryPipe(WINUSB_INTERFACE_HANDLE handle, UCHAR alternate, UCHAR index,
                      PWINUSB_PIPE_INFORMATION pipe) {
    UsbHandle* usb = UsbOf(handle);
    if (usb == nullptr || alternate != 0 || index >= TheBus().devices[usb->device].pipes.size()) {
        Error(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    *pipe = TheBus().devices[usb->device].pipes[index];
    return TRUE;
}

BOOL WINAPI SetPipePolicy(WINUSB_INTERFACE_HANDLE handle, UCHAR pipeId, ULONG policy, ULONG length,
                          PVOID value) {
    UsbHandle* usb = UsbOf(handle);
    if (usb == nullptr) {
        return FALSE;
    }
    ULONG number = 0;
    if (length == sizeof(ULONG)) {
        std::memcpy(&number, value, sizeof number);
    } else if (length == sizeof(UCHAR)) {
        number = *static_cast<const UCHAR*>(value);
    } else {
        ADD_FAILURE() << "a pipe policy of " << length << " bytes";
    }
    TheBus().policies.push_back({pipeId, policy, number});
    if (policy == AUTO_FLUSH) {
        TheWorld().autoFlush[usb->device] = number != 0;
    }
    return TRUE;
}

// Numbers the transfer; false when a fault takes it before the device sees it (the error is
// then set).
bool Answers() {
    const Bus& bus = TheBus();
    const auto number = static_cast<std::uint32_t>(bus.transfers.size() + 1);
    if (bus.faults.vanishAtTransfer != 0 && number >= bus.faults.vanishAtTransfer) {
        Error(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    if (number == bus.faults.refuseAtTransfer) {
        Error(ERROR_GEN_FAILURE);  // the device stalled
        return false;
    }
    return true;
}

// As Answers, and the device has a board behind it to take the transfer.
bool Reaches(const Device& device) {
    if (!Answers()) {
        return false;
    }
    if (device.board == nullptr) {
        Error(ERROR_GEN_FAILURE);
        return false;
    }
    return true;
}

BOOL Record(Transfer transfer, BOOL result) {
    transfer.result = result;
    TheBus().transfers.push_back(std::move(transfer));
    return result;
}

// The pipe number of an endpoint address, as the board numbers its endpoints.
std::optional<int> PipeNumberOf(const Device& device, UCHAR pipeId) {
    for (std::size_t i = 0; i < device.pipes.size(); ++i) {
        if (device.pipes[i].PipeId == pipeId) {
            return static_cast<int>(i);
        }
    }
    ADD_FAILURE() << "endpoint " << int{pipeId} << " is not one of the device's";
    return std::nullopt;
}

constexpr UCHAR kLoadRequest = 0xA0;
constexpr USHORT kUsEnglish = 0x0409;
constexpr USHORT kCpucs = 0xE600;
constexpr UCHAR kStandardFromDevice = 0x80;
constexpr UCHAR kGetDescriptor = 6;

// The boot ROM's load request: RAM written or read at wValue; CPUCS holds or releases the CPU.
// The release makes the device leave the bus and Bus::loadedBoard arrive. A device whose CPU
// never ran also gives the FX2's own device descriptor.
BOOL BootRomRequest(std::size_t index, const WINUSB_SETUP_PACKET& packet, PUCHAR buffer,
                    PULONG transferred) {
    Bus& bus = TheBus();
    Device& device = bus.devices[index];
    const auto number = static_cast<std::uint32_t>(bus.transfers.size() + 1);
    const bool out = (packet.RequestType & 0x80) == 0;
    if (device.bootRom && device.present && number != bus.faults.refuseAtTransfer &&
        packet.RequestType == kStandardFromDevice && packet.Request == kGetDescriptor &&
        packet.Value == USB_DEVICE_DESCRIPTOR_TYPE << 8) {
        const std::size_t n =
            std::min<std::size_t>(packet.Length, kFx2BootRomDeviceDescriptor.size());
        std::copy_n(kFx2BootRomDeviceDescriptor.begin(), n, buffer);
        *transferred = static_cast<ULONG>(n);
        return TRUE;
    }
    if (!device.present || number == bus.faults.refuseAtTransfer ||
        packet.Request != kLoadRequest || packet.RequestType != (out ? 0x40 : 0xC0) ||
        std::size_t{packet.Value} + packet.Length > device.ram.size()) {
        Error(ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (out) {
        std::copy_n(buffer, packet.Length, device.ram.begin() + packet.Value);
    } else {
        std::copy_n(device.ram.begin() + packet.Value, packet.Length, buffer);
        if (number == bus.faults.flipBitAtTransfer && packet.Length > 0) {
            buffer[0] ^= 1;
        }
    }
    *transferred = packet.Length;
    if (out && packet.Value <= kCpucs && kCpucs < packet.Value + packet.Length) {
        const bool hold = (device.ram[kCpucs] & 1) != 0;
        const bool release = device.cpuHeld && !hold;
        device.cpuHeld = hold;
        if (release) {
            device.present = false;
            if (bus.loadedBoard) {
                Device back = *bus.loadedBoard;
                back.present = bus.loadedBoardBackAfterMs == 0;
                bus.devices.push_back(std::move(back));  // `device` is not used after this
                if (!bus.devices.back().present) {
                    TheWorld().returning = {bus.devices.size() - 1,
                                            bus.nowMs + bus.loadedBoardBackAfterMs};
                }
            }
        }
    }
    return TRUE;
}

// A descriptor of the device's own (Device::strings), as GET_DESCRIPTOR gives it: at most
// wLength bytes; a stall for one it does not have.
BOOL OwnDescriptor(const Device& device, const WINUSB_SETUP_PACKET& packet, PUCHAR buffer,
                   PULONG transferred) {
    const auto type = static_cast<UCHAR>(packet.Value >> 8);
    const auto index = static_cast<UCHAR>(packet.Value & 0xFF);
    std::vector<std::uint8_t> descriptor;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0) {
        descriptor = {18,
                      USB_DEVICE_DESCRIPTOR_TYPE,
                      0x00,
                      0x02,
                      0xFF,
                      0xFF,
                      0xFF,
                      64,
                      static_cast<std::uint8_t>(device.id.vendor),
                      static_cast<std::uint8_t>(device.id.vendor >> 8),
                      static_cast<std::uint8_t>(device.id.product),
                      static_cast<std::uint8_t>(device.id.product >> 8),
                      static_cast<std::uint8_t>(device.bcdDevice),
                      static_cast<std::uint8_t>(device.bcdDevice >> 8),
                      1,
                      2,
                      3,
                      1};
    } else if (type == USB_STRING_DESCRIPTOR_TYPE && index == 0) {
        descriptor = {4, USB_STRING_DESCRIPTOR_TYPE, kUsEnglish & 0xFF, kUsEnglish >> 8};
    } else if (type == USB_STRING_DESCRIPTOR_TYPE && index <= 3 && packet.Index == kUsEnglish) {
        const std::string* texts[] = {&device.strings->manufacturer, &device.strings->product,
                                      &device.strings->serial};
        const std::string& text = *texts[index - 1];
        descriptor = {static_cast<std::uint8_t>(2 + 2 * text.size()), USB_STRING_DESCRIPTOR_TYPE};
        for (const char c : text) {
            descriptor.push_back(static_cast<std::uint8_t>(c));
            descriptor.push_back(0);
        }
    } else {
        Error(ERROR_GEN_FAILURE);  // the device stalls
        return FALSE;
    }
    const std::size_t n = std::min<std::size_t>(packet.Length, descriptor.size());
    std::copy_n(descriptor.begin(), n, buffer);
    *transferred = static_cast<ULONG>(n);
    return TRUE;
}

BOOL WINAPI ControlTransfer(WINUSB_INTERFACE_HANDLE handle, WINUSB_SETUP_PACKET packet,
                            PUCHAR buffer, ULONG length, PULONG transferred,
                            LPOVERLAPPED overlapped) {
    UsbHandle* usb = UsbOf(handle);
    EXPECT_EQ(overlapped, nullptr) << "every transfer blocks";
    EXPECT_EQ(length, packet.Length) << "the buffer is the data stage";
    *transferred = 0;
    if (usb == nullptr) {
        return FALSE;
    }
    Device& device = TheBus().devices[usb->device];
    Transfer t;
    t.kind = Kind::kControl;
    t.setup = {packet.RequestType, packet.Request, packet.Value, packet.Index, packet.Length};
    t.length = length;
    const bool out = (packet.RequestType & 0x80) == 0;
    if (out && length > 0) {
        t.sent.assign(buffer, buffer + length);
    }
    if (device.bootRom || (device.fx2Core && packet.Request == kLoadRequest)) {
        const BOOL result = BootRomRequest(usb->device, packet, buffer, transferred);
        if (result && !out) {
            t.received.assign(buffer, buffer + *transferred);
        }
        return Record(std::move(t), result);
    }
    if (device.strings && packet.RequestType == kStandardFromDevice &&
        packet.Request == kGetDescriptor) {
        const BOOL result = Answers() && OwnDescriptor(device, packet, buffer, transferred);
        if (result) {
            t.received.assign(buffer, buffer + *transferred);
        }
        return Record(std::move(t), result);
    }
    if (!Reaches(device)) {
        return Record(std::move(t), FALSE);
    }
    std::vector<std::uint8_t> data(std::max<ULONG>(length, 1));
    if (out && length > 0) {
        std::copy_n(buffer, length, data.begin());
    }
    std::uint32_t done = 0;
    if (!device.board->ControlTransfer(t.setup, data, done)) {
        Error(ERROR_GEN_FAILURE);
        return Record(std::move(t), FALSE);
    }
    if (!out && done > 0) {
        std::copy_n(data.begin(), done, buffer);
        t.received.assign(data.begin(), data.begin() + done);
    }
    *transferred = done;
    return Record(std::move(t), TRUE);
}

BOOL WINAPI GetDescriptor(WINUSB_INTERFACE_HANDLE handle, UCHAR type, UCHAR index, USHORT language,
                          PUCHAR buffer, ULONG length, PULONG transferred) {
    EXPECT_LE(length, 0xFFFFu);
    const WINUSB_SETUP_PACKET packet{kStandardFromDevice, kGetDescriptor,
                                     static_cast<USHORT>(type << 8 | index), language,
                                     static_cast<USHORT>(length)};
    return ControlTransfer(handle, packet, buffer, length, transferred, nullptr);
}

BOOL WINAPI QueryDeviceInformation(WINUSB_INTERFACE_HANDLE handle, ULONG type, PULONG length,
                                   PVOID buffer) {
    UsbHandle* usb = UsbOf(handle);
    EXPECT_EQ(type, static_cast<ULONG>(DEVICE_SPEED));
    if (usb == nullptr || TheBus().faults.speedUnknown || *length < sizeof(UCHAR)) {
        Error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<UCHAR*>(buffer) = TheBus().devices[usb->device].speed;
    *length = sizeof(UCHAR);
    return TRUE;
}

BOOL WINAPI WritePipe(WINUSB_INTERFACE_HANDLE handle, UCHAR pipeId, PUCHAR buffer, ULONG length,
                      PULONG transferred, LPOVERLAPPED overlapped) {
    UsbHandle* usb = UsbOf(handle);
    EXPECT_EQ(overlapped, nullptr) << "every transfer blocks";
    *transferred = 0;
    if (usb == nullptr) {
        return FALSE;
    }
    Device& device = TheBus().devices[usb->device];
    Transfer t;
    t.kind = Kind::kBulkOut;
    t.pipeId = pipeId;
    t.length = length;
    t.sent.assign(buffer, buffer + length);
    const std::optional<int> pipe = PipeNumberOf(device, pipeId);
    if (!pipe || !Reaches(device)) {
        return Record(std::move(t), FALSE);
    }
    std::uint32_t accepted = 0;
    const bool ok = device.board->BulkOut(*pipe, t.sent, &accepted);
    *transferred = ok ? accepted : 0;
    return Record(std::move(t), ok ? TRUE : FALSE);
}

BOOL WINAPI ReadPipe(WINUSB_INTERFACE_HANDLE handle, UCHAR pipeId, PUCHAR buffer, ULONG length,
                     PULONG transferred, LPOVERLAPPED overlapped) {
    UsbHandle* usb = UsbOf(handle);
    EXPECT_EQ(overlapped, nullptr) << "every transfer blocks";
    *transferred = 0;
    if (usb == nullptr) {
        return FALSE;
    }
    Device& device = TheBus().devices[usb->device];
    Transfer t;
    t.kind = Kind::kBulkIn;
    t.pipeId = pipeId;
    t.length = length;
    const std::optional<int> pipe = PipeNumberOf(device, pipeId);
    if (!pipe || !Reaches(device)) {
        return Record(std::move(t), FALSE);
    }
    const bool shortRead = TheBus().transfers.size() + 1 == TheBus().faults.shortReadAtTransfer;
    const USHORT packetSize = device.pipes[static_cast<std::size_t>(*pipe)].MaximumPacketSize;
    ULONG stored = 0;
    BOOL result = TRUE;
    // Packet by packet until a short packet or a full buffer; the part of a packet that does not
    // fit is kept for the next read unless AUTO_FLUSH drops it.
    while (true) {
        if (device.pendingIn.empty()) {
            std::vector<std::uint8_t> fifo(kDrainBytes);
            std::uint32_t received = 0;
            if (device.board->BulkIn(*pipe, fifo, received)) {
                device.pendingIn.insert(device.pendingIn.end(), fifo.begin(),
                                        fifo.begin() + received);
            }
        }
        if (device.pendingIn.empty()) {
            Error(ERROR_SEM_TIMEOUT);  // the pipe's time-out passed
            result = FALSE;
            break;
        }
        const std::size_t packet = std::min<std::size_t>(packetSize, device.pendingIn.size());
        const std::size_t fits = std::min<std::size_t>(packet, length - stored);
        std::copy_n(device.pendingIn.begin(), fits, buffer + stored);
        stored += static_cast<ULONG>(fits);
        const bool flush = fits < packet && TheWorld().autoFlush[usb->device];
        device.pendingIn.erase(
            device.pendingIn.begin(),
            device.pendingIn.begin() + static_cast<std::ptrdiff_t>(flush ? packet : fits));
        if (packet < packetSize || stored == length) {
            break;
        }
    }
    if (shortRead && stored > 0) {
        --stored;
    }
    t.received.assign(buffer, buffer + stored);
    *transferred = stored;
    return Record(std::move(t), result);
}

}  // namespace

Device BootRomDevice() {
    Device device;
    device.id = {0x04B4, 0x8613};
    device.interfaceGuid = kZadigGuid;
    device.pipes.clear();
    device.bootRom = true;
    return device;
}

std::vector<WINUSB_PIPE_INFORMATION> BoardPipes(USHORT packetSize) {
    return {
        {UsbdPipeTypeBulk, 0x01, 64, 0},
        {UsbdPipeTypeBulk, 0x81, 64, 0},
        {UsbdPipeTypeBulk, 0x02, packetSize, 0},
        {UsbdPipeTypeBulk, 0x86, packetSize, 0},
    };
}

Bus& TheBus() {
    return TheWorld().bus;
}

void ResetBus() {
    World& world = TheWorld();
    world.bus = Bus{};
    world.sets.clear();
    world.usbHandles.clear();
    world.filesOpen.clear();
    world.autoFlush.clear();
    world.lastError = ERROR_SUCCESS;
    world.returning.reset();
}

WinUsbCalls StandInCalls() {
    return WinUsbCalls{&GetClassDevs,
                       &EnumDeviceInfo,
                       &GetDeviceRegistryProperty,
                       &OpenDevRegKey,
                       &EnumDeviceInterfaces,
                       &GetDeviceInterfaceDetail,
                       &DestroyDeviceInfoList,
                       &FakeRegQueryValue,
                       &FakeRegCloseKey,
                       &FakeCreateFile,
                       &CloseFile,
                       &LastError,
                       &Initialize,
                       &Free,
                       &QueryInterfaceSettings,
                       &QueryPipe,
                       &SetPipePolicy,
                       &ControlTransfer,
                       &WritePipe,
                       &ReadPipe,
                       &GetDescriptor,
                       &QueryDeviceInformation};
}

std::wstring PathOf(std::size_t index) {
    const Device& d = TheBus().devices.at(index);
    wchar_t text[64];
    if (d.instance.empty()) {
        std::swprintf(text, 64, L"\\\\?\\usb#vid_%04x&pid_%04x#board%zu#", d.id.vendor,
                      d.id.product, index);
    } else {
        std::swprintf(text, 64, L"\\\\?\\usb#vid_%04x&pid_%04x#%ls#", d.id.vendor, d.id.product,
                      d.instance.c_str());
    }
    return std::wstring(text) + (d.interfaceGuid ? GuidText(*d.interfaceGuid) : L"{}");
}

}  // namespace winusb_stand_in

#include "board/winusb/winusb_channel.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <thread>
#include <utility>

#include "board/ezusb/windows_open_error.h"
#include "board/known_boards.h"
#include "board/winusb/usb_string_descriptor.h"
#include "firmware/protocol.h"

namespace {

constexpr wchar_t kUsbEnumerator[] = L"USB";
constexpr std::wstring_view kWinUsbService = L"WinUSB";
// Where WinUSB's installation (Zadig's or the OS descriptors') keeps the interface GUID: a list,
// or for older installations a single value.
constexpr wchar_t kInterfaceGuidsValue[] = L"DeviceInterfaceGUIDs";
constexpr wchar_t kInterfaceGuidValue[] = L"DeviceInterfaceGUID";
constexpr std::uint8_t kControlPipeId = 0x00;
constexpr std::uint16_t kMaxDataStage = 0xFFFF;
// The longest descriptor: its length is one byte.
constexpr std::size_t kMaxDescriptorBytes = 255;

bool SameText(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

std::string Narrow(std::wstring_view text) {
    std::string narrow;
    for (const wchar_t c : text) {
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

bool Holds(const std::vector<std::wstring>& paths, std::wstring_view path) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::wstring& p) { return SameText(p, path); });
}

// What WinUSB's DEVICE_SPEED tells: 3 for high speed or above, 1 for full speed or below (its
// header names 1 LowSpeed and 2 FullSpeed). The devices described are FX2s, whose USB core runs
// at high or full speed only, so 1 is full speed.
UsbBoardDescription::Speed SpeedOf(UCHAR speed) {
    switch (speed) {
        case LowSpeed:
        case FullSpeed:
            return UsbBoardDescription::Speed::kFull;
        case HighSpeed:
            return UsbBoardDescription::Speed::kHigh;
        default:
            return UsbBoardDescription::Speed::kUnknown;
    }
}

template <std::size_t N>
bool Lists(const std::array<UsbId, N>& ids, const UsbId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The hexadecimal number of `digits` digits after `key` in `text` ("VID_1209" -> 0x1209).
std::optional<std::uint32_t> HexAfter(std::wstring_view text, std::wstring_view key,
                                      std::size_t digits) {
    std::wstring upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    const std::size_t at = upper.find(key);
    if (at == std::wstring::npos || upper.size() < at + key.size() + digits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const wchar_t c = upper[at + key.size() + i];
        const int digit = (c >= L'0' && c <= L'9')   ? c - L'0'
                          : (c >= L'A' && c <= L'F') ? c - L'A' + 10
                                                     : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The first string of a REG_SZ or REG_MULTI_SZ value of `bytes` bytes, without trusting that
// the value ends in a NUL.
std::wstring FirstString(const std::vector<wchar_t>& buffer, DWORD bytes) {
    const std::size_t chars = std::min<std::size_t>(bytes / sizeof(wchar_t), buffer.size());
    const std::wstring_view all(buffer.data(), chars);
    return std::wstring(all.substr(0, all.find(L'\0')));
}

// The boot ROM's load request on an open board's endpoint 0.
class WinUsbLoadPort final : public Fx2ControlLoadPort {
public:
    WinUsbLoadPort(const WinUsbCalls& calls, WINUSB_INTERFACE_HANDLE usb)
        : calls_(calls), usb_(usb) {}

private:
    bool Transfer(const SetupPacket& setup, std::uint8_t* data, std::size_t size) override {
        const WINUSB_SETUP_PACKET packet{setup.bmRequestType, setup.bRequest, setup.wValue,
                                         setup.wIndex, setup.wLength};
        ULONG transferred = 0;
        return calls_.controlTransfer(usb_, packet, data, static_cast<ULONG>(size), &transferred,
                                      nullptr) != FALSE &&
               transferred == size;
    }

    const WinUsbCalls& calls_;
    WINUSB_INTERFACE_HANDLE usb_;
};

}  // namespace

std::optional<GUID> ParseGuid(std::wstring_view text) {
    constexpr std::size_t kLength = 38;
    if (text.size() < kLength || text[0] != L'{' || text[kLength - 1] != L'}' || text[9] != L'-' ||
        text[14] != L'-' || text[19] != L'-' || text[24] != L'-') {
        return std::nullopt;
    }
    const auto hex = [&](std::size_t from, std::size_t digits) {
        return HexAfter(text.substr(from, digits), L"", digits);
    };
    const auto data1 = hex(1, 8);
    const auto data2 = hex(10, 4);
    const auto data3 = hex(15, 4);
    if (!data1 || !data2 || !data3) {
        return std::nullopt;
    }
    GUID guid{*data1, static_cast<unsigned short>(*data2), static_cast<unsigned short>(*data3), {}};
    constexpr std::size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto byte = hex(kByteAt[i], 2);
        if (!byte) {
            return std::nullopt;
        }
        guid.Data4[i] = static_cast<unsigned char>(*byte);
    }
    return guid;
}

const GUID& AverlinInterfaceGuid() {
    static const GUID guid = [] {
        const std::string_view text = AVERLIN_DEVICE_INTERFACE_GUID;
        return ParseGuid(std::wstring(text.begin(), text.end())).value();
    }();
    return guid;
}

std::string_view WinUsbOpenFailureText(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::kNone:
            return "the board is open";
        case OpenFailure::kNoDevice:
            return "no programmer board is plugged in on WinUSB (no device with Averlin's "
                   "interface GUID or a known USB vendor and product ID)";
        case OpenFailure::kOtherDriver:
            return "the programmer board is plugged in but bound to another driver, not WinUSB: "
                   "bind WinUSB to it with Zadig";
        case OpenFailure::kAccessDenied:
            return "Windows denied access to the board on WinUSB: another program has it open; "
                   "close that program";
        case OpenFailure::kBusy:
            return "the board on WinUSB is in use by another program";
        case OpenFailure::kBootRomOnly:
            return "a blank FX2 board is on WinUSB: it answers from its boot ROM and runs no "
                   "programmer firmware yet";
        case OpenFailure::kBadDescriptors:
            return "the WinUSB device found is not the programmer board: its pipe 2 is not a "
                   "bulk OUT or its pipe 3 not a bulk IN endpoint";
        case OpenFailure::kNoFreeHandle:
            return "too many boards are open at once";
        case OpenFailure::kFirmwareNotBuiltIn:
            return "a blank FX2 board is on WinUSB, and this program was built without the "
                   "firmware to load into it";
        case OpenFailure::kUploadFailed:
            return "loading the firmware into the blank FX2 board on WinUSB failed; its CPU stays "
                   "stopped";
        case OpenFailure::kBoardNotBack:
            return "the firmware was loaded, but the board did not come back on WinUSB: unplug "
                   "it and plug it in again";
        case OpenFailure::kUsbFailure:
            break;
    }
    return "WinUSB failed while opening the board";
}

WinUsbCalls RealWinUsbCalls() {
    return WinUsbCalls{
        &::SetupDiGetClassDevsW,
        &::SetupDiEnumDeviceInfo,
        &::SetupDiGetDeviceRegistryPropertyW,
        &::SetupDiOpenDevRegKey,
        &::SetupDiEnumDeviceInterfaces,
        &::SetupDiGetDeviceInterfaceDetailW,
        &::SetupDiDestroyDeviceInfoList,
        &::RegQueryValueExW,
        &::RegCloseKey,
        &::CreateFileW,
        &::CloseHandle,
        &::GetLastError,
        &::WinUsb_Initialize,
        &::WinUsb_Free,
        &::WinUsb_QueryInterfaceSettings,
        &::WinUsb_QueryPipe,
        &::WinUsb_SetPipePolicy,
        &::WinUsb_ControlTransfer,
        &::WinUsb_WritePipe,
        &::WinUsb_ReadPipe,
        &::WinUsb_GetDescriptor,
        &::WinUsb_QueryDeviceInformation,
    };
}

WinUsbChannel::WinUsbChannel(const WinUsbCalls& calls) : calls_(calls) {}

WinUsbChannel::~WinUsbChannel() {
    for (std::size_t slot = 0; slot < boards_.size(); ++slot) {
        CloseDevice(static_cast<DeviceHandle>(slot));
    }
}

DeviceHandle WinUsbChannel::Fail(OpenFailure failure, std::string detail) {
    lastOpenFailure_ = failure;
    lastOpenDetail_ = std::move(detail);
    return kInvalidDeviceHandle;
}

DeviceHandle WinUsbChannel::OpenDevice(std::string_view name) {
    return Open(name, 1);
}

DeviceHandle WinUsbChannel::Open(std::string_view name, int uploads) {
    const std::optional<unsigned> number = BoardNumber(name);
    if (!number) {
        return Fail(OpenFailure::kNoDevice);
    }
    const auto freeSlot = std::find_if(boards_.begin(), boards_.end(),
                                       [](const auto& board) { return !board.has_value(); });
    if (freeSlot == boards_.end()) {
        return Fail(OpenFailure::kNoFreeHandle);
    }
    const Survey survey = LookForBoards();
    if (*number >= survey.boards.size()) {
        FailNothingFound(survey);
        return kInvalidDeviceHandle;
    }
    OpenedBoard board;
    const OpenFailure failure = OpenCandidate(survey.boards[*number], board);
    if (failure == OpenFailure::kBootRomOnly && uploads > 0) {
        lastLoadFailure_ = Fx2LoadFailure::kNone;
        if (firmware_ == nullptr) {
            Free(board);
            Fail(OpenFailure::kFirmwareNotBuiltIn);
            Tell(lastOpenFailure_);
            return kInvalidDeviceHandle;
        }
        if (Upload(survey, survey.boards[*number], board, *firmware_) != OpenFailure::kNone) {
            Tell(lastOpenFailure_);
            return kInvalidDeviceHandle;
        }
        const DeviceHandle handle = Open(name, uploads - 1);
        Tell(lastOpenFailure_);
        return handle;
    }
    if (failure != OpenFailure::kNone) {
        Free(board);
        return kInvalidDeviceHandle;
    }
    *freeSlot = std::move(board);
    lastOpenFailure_ = OpenFailure::kNone;
    lastOpenDetail_.clear();
    return static_cast<DeviceHandle>(freeSlot - boards_.begin());
}

OpenFailure WinUsbChannel::FailNothingFound(const Survey& survey) {
    if (survey.otherDriverSeen) {
        Fail(OpenFailure::kOtherDriver, survey.otherDriver.empty()
                                            ? std::string("no driver")
                                            : "driver " + Narrow(survey.otherDriver));
    } else {
        Fail(OpenFailure::kNoDevice);
    }
    return lastOpenFailure_;
}

OpenFailure WinUsbChannel::FailWithLastError(OpenFailure otherwise) {
    WindowsOpenError error = WindowsOpenErrorOf(calls_.getLastError());
    const OpenFailure failure =
        error.failure == OpenFailure::kUsbFailure ? otherwise : error.failure;
    Fail(failure, std::move(error.name));
    return failure;
}

OpenFailure WinUsbChannel::LoadFirmware(const std::vector<Fx2RamSegment>& image) {
    lastLoadFailure_ = Fx2LoadFailure::kNone;
    const Survey survey = LookForBoards();
    // A blank FX2 first; a running firmware only when there is none.
    OpenedBoard board;
    std::optional<std::size_t> target;
    bool blank = false;
    OpenFailure refused = OpenFailure::kNone;  // the first board that could not be opened
    std::string refusedDetail;
    for (std::size_t i = 0; i < survey.boards.size() && !blank; ++i) {
        OpenedBoard opened;
        const OpenFailure failure = OpenCandidate(survey.boards[i], opened);
        blank = failure == OpenFailure::kBootRomOnly;
        if (blank || (failure == OpenFailure::kNone && !target)) {
            Free(board);
            board = opened;  // takes its handles over
            target = i;
            continue;
        }
        Free(opened);
        if (failure != OpenFailure::kNone && refused == OpenFailure::kNone) {
            refused = failure;
            refusedDetail = lastOpenDetail_;
        }
    }
    if (!target) {
        if (refused != OpenFailure::kNone) {
            Fail(refused, std::move(refusedDetail));
        } else {
            FailNothingFound(survey);
        }
        Tell(lastOpenFailure_);
        return lastOpenFailure_;
    }
    const OpenFailure result = Upload(survey, survey.boards[*target], board, image);
    Tell(result);
    return result;
}

std::optional<UsbBoardDescription> WinUsbChannel::DescribeBoard(std::string_view name) {
    const std::optional<unsigned> number = BoardNumber(name);
    if (!number) {
        Fail(OpenFailure::kNoDevice);
        return std::nullopt;
    }
    const Survey survey = LookForBoards();
    OpenedBoard board;
    OpenFailure failure = OpenFailure::kNoDevice;
    if (*number < survey.boards.size()) {
        failure = OpenCandidate(survey.boards[*number], board);
    } else {
        // No such board: the first blank FX2, the one an open would load.
        for (const Candidate& c : survey.boards) {
            if (!c.id || !Lists(kBootRoms, *c.id)) {
                continue;
            }
            board = OpenedBoard{};
            failure = OpenCandidate(c, board);
            if (failure == OpenFailure::kBootRomOnly) {
                break;
            }
            Free(board);
        }
        if (failure != OpenFailure::kBootRomOnly) {
            FailNothingFound(survey);
            return std::nullopt;
        }
    }
    std::optional<UsbBoardDescription> description;
    if (failure == OpenFailure::kNone || failure == OpenFailure::kBootRomOnly) {
        description = Describe(board, failure == OpenFailure::kBootRomOnly);
    }
    Free(board);
    if (description) {
        lastOpenFailure_ = OpenFailure::kNone;
        lastOpenDetail_.clear();
    }
    return description;
}

std::optional<UsbBoardDescription> WinUsbChannel::Describe(const OpenedBoard& board, bool bootRom) {
    USB_DEVICE_DESCRIPTOR device{};
    static_assert(sizeof(device) == 18, "the device descriptor as it crosses the cable");
    ULONG got = 0;
    if (!calls_.getDescriptor(board.usb, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                              reinterpret_cast<PUCHAR>(&device), sizeof(device), &got)) {
        FailWithLastError(OpenFailure::kUsbFailure);
        return std::nullopt;
    }
    if (got < sizeof(device)) {
        Fail(OpenFailure::kBadDescriptors);
        return std::nullopt;
    }
    UsbBoardDescription description;
    description.vendor = device.idVendor;
    description.product = device.idProduct;
    description.bootRom = bootRom;
    description.bcdDevice = device.bcdDevice;
    UCHAR speed = 0;
    ULONG speedBytes = sizeof(speed);
    if (calls_.queryDeviceInformation(board.usb, DEVICE_SPEED, &speedBytes, &speed)) {
        description.speed = SpeedOf(speed);
    }
    std::array<UCHAR, kMaxDescriptorBytes> languages{};
    if (calls_.getDescriptor(board.usb, USB_STRING_DESCRIPTOR_TYPE, 0, 0, languages.data(),
                             static_cast<ULONG>(languages.size()), &got)) {
        if (const std::optional<std::uint16_t> language =
                FirstUsbLanguage(std::span(languages.data(), got))) {
            description.manufacturer = StringDescriptor(board.usb, device.iManufacturer, *language);
            description.productName = StringDescriptor(board.usb, device.iProduct, *language);
            description.serial = StringDescriptor(board.usb, device.iSerialNumber, *language);
        }
    }
    return description;
}

std::string WinUsbChannel::StringDescriptor(WINUSB_INTERFACE_HANDLE usb, UCHAR index,
                                            USHORT language) const {
    std::array<UCHAR, kMaxDescriptorBytes> buffer{};
    ULONG got = 0;
    if (index == 0 ||
        !calls_.getDescriptor(usb, USB_STRING_DESCRIPTOR_TYPE, index, language, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &got)) {
        return {};
    }
    return UsbStringText(std::span(buffer.data(), std::min<std::size_t>(got, buffer.size())))
        .value_or(std::string{});
}

void WinUsbChannel::Tell(OpenFailure result) const {
    if (observer_ != nullptr) {
        observer_->UploadEnded(result, lastLoadFailure_);
    }
}

OpenFailure WinUsbChannel::Upload(const Survey& survey, const Candidate& target, OpenedBoard& board,
                                  const std::vector<Fx2RamSegment>& image) {
    lastLoadFailure_ = Fx2LoadFailure::kNone;
    // The boards that run the firmware already, so that the one coming back is told apart.
    ReturnWatch watch;
    for (const Candidate& c : survey.boards) {
        if (c.id != kFirmwareBoard) {
            continue;
        }
        if (SameText(c.path, target.path)) {
            watch.loaded = c.path;
        } else {
            watch.others.push_back(c.path);
        }
    }
    if (observer_ != nullptr) {
        observer_->UploadStarted();
    }
    {
        WinUsbLoadPort port(calls_, board.usb);
        lastLoadFailure_ = LoadFx2Ram(image, port);
    }
    Free(board);
    if (lastLoadFailure_ != Fx2LoadFailure::kNone) {
        Fail(OpenFailure::kUploadFailed, std::string(Fx2LoadFailureText(lastLoadFailure_)));
        return lastOpenFailure_;
    }
    const auto pause = [this](int milliseconds) {
        if (pause_) {
            pause_(milliseconds);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    };
    const auto waiting = [this](int elapsed) {
        if (observer_ != nullptr) {
            observer_->WaitingForBoard(elapsed);
        }
    };
    switch (WaitForFx2Reenumeration([&] { return LookForReturnedBoard(watch); }, pause, waiting,
                                    kReenumerationTiming)) {
        case Fx2WaitResult::kBack:
            lastOpenFailure_ = OpenFailure::kNone;
            lastOpenDetail_.clear();
            break;
        case Fx2WaitResult::kNeverBack:
            Fail(OpenFailure::kBoardNotBack);
            break;
        case Fx2WaitResult::kAccessDenied:
            Fail(OpenFailure::kAccessDenied, "ERROR_ACCESS_DENIED");
            break;
    }
    return lastOpenFailure_;
}

Fx2BusLook WinUsbChannel::LookForReturnedBoard(ReturnWatch& watch) const {
    const Survey survey = LookForBoards();
    if (!watch.loaded.empty() &&
        std::none_of(survey.boards.begin(), survey.boards.end(),
                     [&](const Candidate& c) { return SameText(c.path, watch.loaded); })) {
        watch.loadedLeft = true;
    }
    Fx2BusLook look = Fx2BusLook::kNotYet;
    for (const Candidate& c : survey.boards) {
        const bool stillThere = !watch.loadedLeft && SameText(c.path, watch.loaded);
        if (c.id != kFirmwareBoard || Holds(watch.others, c.path) || stillThere) {
            continue;
        }
        const HANDLE file = calls_.createFile(
            c.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            calls_.closeHandle(file);
            return Fx2BusLook::kBack;
        }
        if (calls_.getLastError() == ERROR_ACCESS_DENIED) {
            look = Fx2BusLook::kAccessDenied;
        }
    }
    return look;
}

WinUsbChannel::Survey WinUsbChannel::LookForBoards() const {
    Survey survey;
    AddInterfacesOf(AverlinInterfaceGuid(), std::nullopt, survey);

    // Boards bound to WinUSB by an installation of its own (Zadig): by their IDs.
    const HDEVINFO devices =
        calls_.getClassDevs(nullptr, kUsbEnumerator, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return survey;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD i = 0; calls_.enumDeviceInfo(devices, i, &device); ++i) {
        const std::optional<UsbId> id = IdOf(devices, device);
        if (!id || (!Lists(kKnownBoards, *id) && !Lists(kBootRoms, *id))) {
            continue;
        }
        const std::wstring service = ServiceOf(devices, device);
        if (!SameText(service, kWinUsbService)) {
            if (!survey.otherDriverSeen) {
                survey.otherDriverSeen = true;
                survey.otherDriver = service;
            }
            continue;
        }
        const std::optional<GUID> guid = InterfaceGuidOf(devices, device);
        if (guid && !IsEqualGUID(*guid, AverlinInterfaceGuid())) {
            AddInterfacesOf(*guid, device.DevInst, survey);
        }
    }
    calls_.destroyDeviceInfoList(devices);
    return survey;
}

void WinUsbChannel::AddInterfacesOf(const GUID& guid, std::optional<DWORD> devInst,
                                    Survey& survey) const {
    const HDEVINFO set =
        calls_.getClassDevs(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    for (DWORD i = 0; calls_.enumDeviceInterfaces(set, nullptr, &guid, i, &interfaceData); ++i) {
        DWORD required = 0;
        calls_.getDeviceInterfaceDetail(set, &interfaceData, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            continue;
        }
        // Storage aligned for the structure, at least `required` bytes.
        std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_W> storage(
            required / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1);
        SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail = storage.data();
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!calls_.getDeviceInterfaceDetail(set, &interfaceData, detail, required, nullptr,
                                             &device) ||
            (devInst && device.DevInst != *devInst)) {
            continue;
        }
        const std::size_t pathChars =
            (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
        std::wstring path(detail->DevicePath, ::wcsnlen(detail->DevicePath, pathChars));
        const bool known = std::any_of(survey.boards.begin(), survey.boards.end(),
                                       [&](const Candidate& c) { return SameText(c.path, path); });
        if (!path.empty() && !known) {
            survey.boards.push_back({std::move(path), IdOf(set, device)});
        }
    }
    calls_.destroyDeviceInfoList(set);
}

std::wstring WinUsbChannel::StringProperty(HDEVINFO set, SP_DEVINFO_DATA& device,
                                           DWORD property) const {
    DWORD required = 0;
    calls_.getDeviceRegistryProperty(set, &device, property, nullptr, nullptr, 0, &required);
    if (required == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(required / sizeof(wchar_t) + 1, L'\0');
    DWORD type = 0;
    if (!calls_.getDeviceRegistryProperty(set, &device, property, &type,
                                          reinterpret_cast<PBYTE>(buffer.data()), required,
                                          nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return {};
    }
    return FirstString(buffer, required);
}

std::optional<UsbId> WinUsbChannel::IdOf(HDEVINFO set, SP_DEVINFO_DATA& device) const {
    // "USB\VID_1209&PID_0001&REV_0100": the first of the device's hardware IDs.
    const std::wstring hardwareId = StringProperty(set, device, SPDRP_HARDWAREID);
    const auto vendor = HexAfter(hardwareId, L"VID_", 4);
    const auto product = HexAfter(hardwareId, L"PID_", 4);
    if (!vendor || !product) {
        return std::nullopt;
    }
    return UsbId{static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product)};
}

std::wstring WinUsbChannel::ServiceOf(HDEVINFO set, SP_DEVINFO_DATA& device) const {
    return StringProperty(set, device, SPDRP_SERVICE);
}

std::optional<GUID> WinUsbChannel::InterfaceGuidOf(HDEVINFO set, SP_DEVINFO_DATA& device) const {
    const HKEY key = calls_.openDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || key == nullptr) {
        return std::nullopt;
    }
    std::optional<GUID> guid;
    for (const wchar_t* value : {kInterfaceGuidsValue, kInterfaceGuidValue}) {
        std::vector<wchar_t> buffer(256, L'\0');
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (calls_.regQueryValue(key, value, nullptr, &type,
                                 reinterpret_cast<LPBYTE>(buffer.data()),
                                 &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_MULTI_SZ)) {
            guid = ParseGuid(FirstString(buffer, bytes));
            if (guid) {
                break;
            }
        }
    }
    calls_.regCloseKey(key);
    return guid;
}

OpenFailure WinUsbChannel::OpenCandidate(const Candidate& candidate, OpenedBoard& board) {
    board.file = calls_.createFile(candidate.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (board.file == INVALID_HANDLE_VALUE) {
        return FailWithLastError(OpenFailure::kUsbFailure);
    }
    if (!calls_.initialize(board.file, &board.usb)) {
        board.usb = nullptr;
        return FailWithLastError(OpenFailure::kUsbFailure);
    }
    USB_INTERFACE_DESCRIPTOR setting{};
    if (!calls_.queryInterfaceSettings(board.usb, 0, &setting)) {
        return FailWithLastError(OpenFailure::kUsbFailure);
    }
    for (UCHAR i = 0; i < setting.bNumEndpoints; ++i) {
        WINUSB_PIPE_INFORMATION pipe{};
        if (!calls_.queryPipe(board.usb, 0, i, &pipe)) {
            return FailWithLastError(OpenFailure::kUsbFailure);
        }
        board.pipes.push_back(
            {pipe.PipeId, static_cast<std::uint8_t>(pipe.PipeType), pipe.MaximumPacketSize});
    }
    if (!HasBoardPipes(board.pipes)) {
        const bool bootRom =
            setting.bNumEndpoints == 0 && candidate.id && Lists(kBootRoms, *candidate.id);
        const OpenFailure failure =
            bootRom ? OpenFailure::kBootRomOnly : OpenFailure::kBadDescriptors;
        Fail(failure);
        return failure;
    }
    if (!SetTimeOuts(board)) {
        return FailWithLastError(OpenFailure::kUsbFailure);
    }
    return OpenFailure::kNone;
}

bool WinUsbChannel::SetTimeOuts(const OpenedBoard& board) const {
    ULONG timeout = kUsbTransferTimeoutMilliseconds;
    const std::uint8_t pipes[] = {kControlPipeId,
                                  BulkPipe(board.pipes, kBulkOutPipe, false)->address,
                                  BulkPipe(board.pipes, kBulkInPipe, true)->address};
    for (const std::uint8_t pipe : pipes) {
        if (!calls_.setPipePolicy(board.usb, pipe, PIPE_TRANSFER_TIMEOUT, sizeof(timeout),
                                  &timeout)) {
            return false;
        }
    }
    // A board that answers a whole packet to a shorter read: the rest is dropped, not kept for
    // the next read, as on every backend.
    UCHAR flush = TRUE;
    return calls_.setPipePolicy(board.usb, pipes[2], AUTO_FLUSH, sizeof(flush), &flush) != FALSE;
}

void WinUsbChannel::Free(OpenedBoard& board) const {
    if (board.usb != nullptr) {
        calls_.free(board.usb);
        board.usb = nullptr;
    }
    if (board.file != INVALID_HANDLE_VALUE) {
        calls_.closeHandle(board.file);
        board.file = INVALID_HANDLE_VALUE;
    }
}

std::int32_t WinUsbChannel::CloseDevice(DeviceHandle handle) {
    if (OpenedBoard* board = Find(handle)) {
        Free(*board);
        boards_[static_cast<std::size_t>(handle)].reset();
    }
    return 0;
}

std::int32_t WinUsbChannel::VendorRequest(DeviceHandle handle, std::int32_t direction,
                                          std::int32_t recipient, std::int32_t request,
                                          std::int32_t value, std::int32_t index,
                                          std::uint8_t* buffer, std::uint32_t length,
                                          std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    if (board == nullptr || length > kMaxDataStage) {
        return 0;
    }
    const SetupPacket setup = MakeSetupPacket(direction, recipient, request, value, index, length);
    const WINUSB_SETUP_PACKET packet{setup.bmRequestType, setup.bRequest, setup.wValue,
                                     setup.wIndex, setup.wLength};
    ULONG transferred = 0;
    const BOOL result =
        calls_.controlTransfer(board->usb, packet, buffer, length, &transferred, nullptr);
    bytesReturned = transferred;
    return result;
}

std::int32_t WinUsbChannel::BulkWrite(DeviceHandle handle, std::int16_t pipe,
                                      const std::uint8_t* buffer, std::uint32_t length,
                                      std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    const std::optional<UsbPipe> endpoint =
        board == nullptr ? std::nullopt : BulkPipe(board->pipes, pipe, false);
    if (!endpoint) {
        return 0;
    }
    ULONG transferred = 0;
    // WinUSB takes one non-const pointer for both directions; a write only reads it.
    const BOOL result =
        calls_.writePipe(board->usb, endpoint->address, const_cast<std::uint8_t*>(buffer), length,
                         &transferred, nullptr);
    bytesReturned = transferred;
    return result;
}

std::int32_t WinUsbChannel::BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                                     std::uint32_t length, std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    const std::optional<UsbPipe> endpoint =
        board == nullptr ? std::nullopt : BulkPipe(board->pipes, pipe, true);
    if (!endpoint) {
        return 0;
    }
    ULONG transferred = 0;
    const BOOL result =
        calls_.readPipe(board->usb, endpoint->address, buffer, length, &transferred, nullptr);
    bytesReturned = transferred;
    return result;
}

WinUsbChannel::OpenedBoard* WinUsbChannel::Find(DeviceHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= boards_.size() ||
        !boards_[static_cast<std::size_t>(handle)]) {
        return nullptr;
    }
    return &*boards_[static_cast<std::size_t>(handle)];
}

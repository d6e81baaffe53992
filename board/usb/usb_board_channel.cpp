#include "board/usb/usb_board_channel.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "board/known_boards.h"

namespace {

// wLength has 16 bits: a longer buffer cannot be one data stage.
constexpr std::uint32_t kMaxDataStage = 0xFFFF;

template <std::size_t N>
bool Lists(const std::array<UsbId, N>& ids, const std::optional<UsbId>& id) {
    return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

// The port knows it for an FX2 that answers from its boot ROM.
bool KnownBootRom(const UsbDeviceInfo& device) {
    return device.bootRomDescriptors == true && Lists(kBootRoms, device.id);
}

// At the firmware's own IDs, whether or not the board IDs of the build list them: a board that
// the firmware was loaded into comes back there.
bool RunsFirmware(const UsbDeviceInfo& device) {
    return !device.otherDriver && device.id == kFirmwareBoard && !KnownBootRom(device);
}

UsbBoardDescription DescriptionOf(const UsbDeviceDescriptor& descriptor, bool bootRom) {
    UsbBoardDescription description;
    description.vendor = descriptor.id.vendor;
    description.product = descriptor.id.product;
    description.bootRom = bootRom;
    description.bcdDevice = descriptor.bcdDevice;
    description.speed = descriptor.speed;
    return description;
}

bool Holds(const std::vector<std::string>& places, const std::string& place) {
    return std::find(places.begin(), places.end(), place) != places.end();
}

// The boot ROM's load request on an open device's endpoint 0.
class PortLoad final : public Fx2ControlLoadPort {
public:
    PortLoad(UsbPort& port, UsbPortHandle handle) : port_(port), handle_(handle) {}

private:
    bool Transfer(const SetupPacket& setup, std::uint8_t* data, std::size_t size) override {
        const UsbTransferResult result = port_.Control(handle_, setup, data);
        return result.ok && result.transferred == size;
    }

    UsbPort& port_;
    UsbPortHandle handle_;
};

}  // namespace

UsbBoardChannel::UsbBoardChannel(std::unique_ptr<UsbPort> port, Fx2WaitTiming timing,
                                 std::string place)
    : port_(std::move(port)), timing_(timing), place_(std::move(place)) {}

UsbBoardChannel::~UsbBoardChannel() {
    for (std::size_t slot = 0; slot < boards_.size(); ++slot) {
        CloseDevice(static_cast<DeviceHandle>(slot));
    }
}

DeviceHandle UsbBoardChannel::Fail(OpenFailure failure, std::string detail) {
    lastOpenFailure_ = failure;
    lastOpenDetail_ = std::move(detail);
    return kInvalidDeviceHandle;
}

DeviceHandle UsbBoardChannel::Fail(const UsbPortError& error) {
    return Fail(error.failure, error.name);
}

void UsbBoardChannel::Succeed() {
    lastOpenFailure_ = OpenFailure::kNone;
    lastOpenDetail_.clear();
}

void UsbBoardChannel::FailNothingFound(const Survey& survey) {
    if (!survey.otherDriver) {
        Fail(OpenFailure::kNoDevice);
        return;
    }
    const std::string& driver = survey.devices[*survey.otherDriver].driver;
    Fail(OpenFailure::kOtherDriver, driver.empty() ? std::string("no driver") : "driver " + driver);
}

void UsbBoardChannel::Tell(OpenFailure result) const {
    if (observer_ != nullptr) {
        observer_->UploadEnded(result, lastLoadFailure_);
    }
}

bool UsbBoardChannel::AtPlace(const UsbDeviceInfo& device) const {
    return place_.empty() || device.portPath == place_;
}

bool UsbBoardChannel::IsCandidate(const UsbDeviceInfo& device) const {
    if (device.otherDriver || KnownBootRom(device)) {
        return false;
    }
    return Lists(kKnownBoards, device.id) || device.marked ||
           (device.id == kFirmwareBoard && Holds(returned_, device.place)) ||
           (!device.bootRomDescriptors && Lists(kBootRoms, device.id));
}

bool UsbBoardChannel::TakeSurvey(Survey& survey) {
    if (const UsbPortError error = port_->List(survey.devices); error.failed()) {
        Fail(error);
        return false;
    }
    for (std::size_t i = 0; i < survey.devices.size(); ++i) {
        const UsbDeviceInfo& device = survey.devices[i];
        if (device.otherDriver && !survey.otherDriver) {
            survey.otherDriver = i;
        }
        if (!AtPlace(device)) {
            continue;  // only the board at that port
        }
        if (KnownBootRom(device) && !survey.bootRom) {
            survey.bootRom = i;
        }
        if (IsCandidate(device)) {
            survey.candidates.push_back(i);
        }
    }
    return true;
}

UsbBoardChannel::Opening UsbBoardChannel::OpenBoard(const UsbDeviceInfo& device) {
    Opening opening;
    UsbPortHandle handle = 0;
    const auto failed = [&](const UsbPortError& error) {
        Fail(error);
        opening.failure = error.failure;
        if (opening.handle) {
            port_->Close(*opening.handle);
            opening.handle.reset();
        }
        return opening;
    };
    if (const UsbPortError error = port_->Open(device, handle); error.failed()) {
        return failed(error);
    }
    opening.handle = handle;
    if (const UsbPortError error = port_->ReadPipes(handle, opening.pipes); error.failed()) {
        return failed(error);
    }
    if (!HasBoardPipes(opening.pipes)) {
        // Where the port could not tell a boot ROM from its listing, its endpoints tell: none.
        const bool bootRom =
            !device.bootRomDescriptors && opening.pipes.empty() && Lists(kBootRoms, device.id);
        if (bootRom) {
            Fail(OpenFailure::kBootRomOnly);
            opening.failure = OpenFailure::kBootRomOnly;
            return opening;  // still open, for the upload
        }
        return failed({OpenFailure::kBadDescriptors, {}});
    }
    if (const UsbPortError error = port_->Claim(handle, opening.pipes); error.failed()) {
        return failed(error);
    }
    return opening;
}

DeviceHandle UsbBoardChannel::OpenDevice(std::string_view name) {
    const std::optional<unsigned> number = BoardNumber(name);
    if (!number) {
        return Fail(OpenFailure::kNoDevice);
    }
    const auto freeSlot = std::find_if(boards_.begin(), boards_.end(),
                                       [](const auto& board) { return !board.has_value(); });
    if (freeSlot == boards_.end()) {
        return Fail(OpenFailure::kNoFreeHandle);
    }
    Survey survey;
    if (!TakeSurvey(survey)) {
        return kInvalidDeviceHandle;
    }
    const auto take = [&](Opening& opening) {
        *freeSlot = OpenedBoard{*opening.handle, std::move(opening.pipes)};
        Succeed();
        return static_cast<DeviceHandle>(freeSlot - boards_.begin());
    };

    // The blank FX2 to load: the board of that number found blank at open, else the first one
    // the port knows for a boot ROM.
    std::optional<std::size_t> blank;
    std::optional<UsbPortHandle> blankHandle;
    if (*number < survey.candidates.size()) {
        const std::size_t index = survey.candidates[*number];
        Opening opening = OpenBoard(survey.devices[index]);
        if (opening.failure == OpenFailure::kNone) {
            return take(opening);
        }
        if (opening.failure != OpenFailure::kBootRomOnly) {
            return kInvalidDeviceHandle;
        }
        blank = index;
        blankHandle = opening.handle;
    } else if (survey.bootRom) {
        blank = survey.bootRom;
    } else {
        FailNothingFound(survey);
        return kInvalidDeviceHandle;
    }

    lastLoadFailure_ = Fx2LoadFailure::kNone;
    if (firmware_ == nullptr) {
        if (blankHandle) {
            port_->Close(*blankHandle);
        }
        Fail(OpenFailure::kFirmwareNotBuiltIn);
        Tell(lastOpenFailure_);
        return kInvalidDeviceHandle;
    }
    UsbDeviceInfo back;
    if (Upload(survey, survey.devices[*blank], blankHandle, *firmware_, back) !=
        OpenFailure::kNone) {
        Tell(lastOpenFailure_);
        return kInvalidDeviceHandle;
    }
    // The board that came back is the one this name loaded, whatever number the bus gives it
    // now: a board that was there all along may sit in its place in the list.
    Opening opening = OpenBoard(back);
    DeviceHandle handle = kInvalidDeviceHandle;
    if (opening.failure == OpenFailure::kNone) {
        handle = take(opening);
    } else if (opening.handle) {
        port_->Close(*opening.handle);
    }
    Tell(lastOpenFailure_);
    return handle;
}

OpenFailure UsbBoardChannel::Upload(const Survey& survey, const UsbDeviceInfo& target,
                                    std::optional<UsbPortHandle> handle,
                                    const std::vector<Fx2RamSegment>& image, UsbDeviceInfo& back) {
    lastLoadFailure_ = Fx2LoadFailure::kNone;
    // The boards that run the firmware already, so that the one coming back is told apart.
    std::vector<std::string> others;
    std::optional<std::string> loaded;  // the loaded board's place when it ran the firmware
    for (const UsbDeviceInfo& device : survey.devices) {
        if (!RunsFirmware(device)) {
            continue;
        }
        if (device.place == target.place) {
            loaded = device.place;
        } else {
            others.push_back(device.place);
        }
    }
    if (observer_ != nullptr) {
        observer_->UploadStarted();
    }
    UsbPortHandle loading = 0;
    if (handle) {
        loading = *handle;
    } else if (const UsbPortError error = port_->Open(target, loading); error.failed()) {
        Fail(error);
        return lastOpenFailure_;
    }
    {
        PortLoad load(*port_, loading);
        lastLoadFailure_ = LoadFx2Ram(image, load);
    }
    port_->Close(loading);
    if (lastLoadFailure_ != Fx2LoadFailure::kNone) {
        Fail(OpenFailure::kUploadFailed);
        return lastOpenFailure_;
    }

    // The board leaves the bus and comes back; this session may never hear of it.
    port_->EndSession();
    bool loadedLeft = false;  // a look found the loaded board's place empty
    const auto pick = [&](const std::vector<UsbDeviceInfo>& devices) {
        if (loaded && std::none_of(devices.begin(), devices.end(),
                                   [&](const UsbDeviceInfo& d) { return d.place == *loaded; })) {
            loadedLeft = true;
        }
        std::vector<std::size_t> tries;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const UsbDeviceInfo& device = devices[i];
            const bool stillThere = !loadedLeft && loaded && device.place == *loaded;
            if (RunsFirmware(device) && AtPlace(device) && !Holds(others, device.place) &&
                !stillThere) {
                tries.push_back(i);
            }
        }
        return tries;
    };
    UsbPortError denied;
    const auto look = [&] { return port_->Look(pick, back, denied); };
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
    switch (WaitForFx2Reenumeration(look, pause, waiting, timing_)) {
        case Fx2WaitResult::kBack:
            returned_.push_back(back.place);
            Succeed();
            break;
        case Fx2WaitResult::kNeverBack:
            Fail(OpenFailure::kBoardNotBack);
            break;
        case Fx2WaitResult::kAccessDenied:
            Fail(denied);
            break;
    }
    return lastOpenFailure_;
}

OpenFailure UsbBoardChannel::LoadFirmware(const std::vector<Fx2RamSegment>& image) {
    lastLoadFailure_ = Fx2LoadFailure::kNone;
    Survey survey;
    if (!TakeSurvey(survey)) {
        Tell(lastOpenFailure_);
        return lastOpenFailure_;
    }
    // A blank FX2 first; a running firmware only when there is none.
    std::optional<std::size_t> target = survey.bootRom;
    std::optional<UsbPortHandle> targetHandle;
    bool blank = target.has_value();
    OpenFailure refused = OpenFailure::kNone;  // the first board that could not be opened
    std::string refusedDetail;
    for (std::size_t i = 0; i < survey.candidates.size() && !blank; ++i) {
        const std::size_t index = survey.candidates[i];
        if (survey.devices[index].bootRomDescriptors) {
            // The port knows it is no boot ROM: a running board, opened by the upload.
            target = target ? target : index;
            continue;
        }
        Opening opening = OpenBoard(survey.devices[index]);
        blank = opening.failure == OpenFailure::kBootRomOnly;
        if (blank || (opening.failure == OpenFailure::kNone && !target)) {
            if (targetHandle) {
                port_->Close(*targetHandle);
            }
            target = index;
            targetHandle = opening.handle;
            continue;
        }
        if (opening.handle) {
            port_->Close(*opening.handle);
        }
        if (opening.failure != OpenFailure::kNone && refused == OpenFailure::kNone) {
            refused = opening.failure;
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
    UsbDeviceInfo back;
    const OpenFailure result = Upload(survey, survey.devices[*target], targetHandle, image, back);
    Tell(result);
    return result;
}

std::optional<UsbBoardDescription> UsbBoardChannel::DescribeBoard(std::string_view name) {
    const std::optional<unsigned> number = BoardNumber(name);
    if (!number) {
        Fail(OpenFailure::kNoDevice);
        return std::nullopt;
    }
    Survey survey;
    if (!TakeSurvey(survey)) {
        return std::nullopt;
    }
    if (*number < survey.candidates.size()) {
        return Describe(survey.devices[survey.candidates[*number]]);
    }
    // No such board: the first blank FX2, the one an open would load.
    if (survey.bootRom) {
        return Describe(survey.devices[*survey.bootRom]);
    }
    for (const std::size_t index : survey.candidates) {
        const UsbDeviceInfo& device = survey.devices[index];
        if (device.bootRomDescriptors || !Lists(kBootRoms, device.id)) {
            continue;
        }
        const Opening opening = OpenBoard(device);
        if (opening.failure == OpenFailure::kBootRomOnly) {
            return DescribeOpen(*opening.handle, true);
        }
        if (opening.handle) {
            port_->Close(*opening.handle);
        }
    }
    FailNothingFound(survey);
    return std::nullopt;
}

bool UsbBoardChannel::ListBoards(std::vector<UsbListedBoard>& boards) {
    boards.clear();
    Survey survey;
    if (!TakeSurvey(survey)) {
        return false;
    }
    for (std::size_t i = 0; i < survey.devices.size(); ++i) {
        const UsbDeviceInfo& device = survey.devices[i];
        const auto counted = std::find(survey.candidates.begin(), survey.candidates.end(), i);
        UsbListedBoard board;
        if (counted != survey.candidates.end()) {
            board.number = static_cast<unsigned>(counted - survey.candidates.begin());
        } else if (!AtPlace(device) || !KnownBootRom(device)) {
            continue;
        }
        board.portPath = device.portPath;
        board.description = Describe(device);
        boards.push_back(std::move(board));
    }
    port_->EndSession();
    Succeed();
    return true;
}

std::optional<UsbBoardDescription> UsbBoardChannel::Describe(const UsbDeviceInfo& device) {
    if (!device.descriptor) {
        const Opening opening = OpenBoard(device);
        if (opening.failure != OpenFailure::kNone && opening.failure != OpenFailure::kBootRomOnly) {
            return std::nullopt;
        }
        return DescribeOpen(*opening.handle, opening.failure == OpenFailure::kBootRomOnly);
    }
    // The IDs, version and speed came without an open; only the strings need one.
    UsbBoardDescription description = DescriptionOf(*device.descriptor, KnownBootRom(device));
    const UsbDeviceDescriptor& listed = *device.descriptor;
    if (listed.manufacturerIndex == 0 && listed.productIndex == 0 && listed.serialIndex == 0) {
        Succeed();
        return description;  // a boot ROM's: no strings to read
    }
    UsbPortHandle handle = 0;
    if (const UsbPortError error = port_->Open(device, handle); error.failed()) {
        Fail(error);
        description.stringsRead = false;
        return description;
    }
    ReadStrings(handle, *device.descriptor, description);
    return description;
}

std::optional<UsbBoardDescription> UsbBoardChannel::DescribeOpen(UsbPortHandle handle,
                                                                 bool bootRom) {
    UsbDeviceDescriptor descriptor;
    if (const UsbPortError error = port_->ReadDescriptor(handle, descriptor); error.failed()) {
        port_->Close(handle);
        Fail(error);
        return std::nullopt;
    }
    UsbBoardDescription description = DescriptionOf(descriptor, bootRom);
    ReadStrings(handle, descriptor, description);
    return description;
}

void UsbBoardChannel::ReadStrings(UsbPortHandle handle, const UsbDeviceDescriptor& descriptor,
                                  UsbBoardDescription& description) {
    description.manufacturer = port_->StringDescriptor(handle, descriptor.manufacturerIndex);
    description.productName = port_->StringDescriptor(handle, descriptor.productIndex);
    description.serial = port_->StringDescriptor(handle, descriptor.serialIndex);
    port_->Close(handle);
    Succeed();
}

std::int32_t UsbBoardChannel::CloseDevice(DeviceHandle handle) {
    if (OpenedBoard* board = Find(handle)) {
        port_->Close(board->port);
        boards_[static_cast<std::size_t>(handle)].reset();
    }
    return 0;
}

std::int32_t UsbBoardChannel::VendorRequest(DeviceHandle handle, std::int32_t direction,
                                            std::int32_t recipient, std::int32_t request,
                                            std::int32_t value, std::int32_t index,
                                            std::uint8_t* buffer, std::uint32_t length,
                                            std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    if (board == nullptr || length > kMaxDataStage || (length > 0 && buffer == nullptr)) {
        return 0;
    }
    const SetupPacket setup = MakeSetupPacket(direction, recipient, request, value, index, length);
    const UsbTransferResult result = port_->Control(board->port, setup, buffer);
    bytesReturned = result.transferred;
    return result.ok ? 1 : 0;
}

std::int32_t UsbBoardChannel::BulkWrite(DeviceHandle handle, std::int16_t pipe,
                                        const std::uint8_t* buffer, std::uint32_t length,
                                        std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    const std::optional<UsbPipe> endpoint =
        board == nullptr ? std::nullopt : BulkPipe(board->pipes, pipe, false);
    if (!endpoint || (length > 0 && buffer == nullptr)) {
        return 0;
    }
    const UsbTransferResult result = port_->BulkOut(board->port, *endpoint, buffer, length);
    bytesReturned = result.transferred;
    return result.ok ? 1 : 0;
}

std::int32_t UsbBoardChannel::BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                                       std::uint32_t length, std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    OpenedBoard* board = Find(handle);
    const std::optional<UsbPipe> endpoint =
        board == nullptr ? std::nullopt : BulkPipe(board->pipes, pipe, true);
    if (!endpoint || (length > 0 && buffer == nullptr)) {
        return 0;
    }
    const UsbTransferResult result = port_->BulkIn(board->port, *endpoint, buffer, length);
    bytesReturned = result.transferred;
    return result.ok ? 1 : 0;
}

UsbBoardChannel::OpenedBoard* UsbBoardChannel::Find(DeviceHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= boards_.size() ||
        !boards_[static_cast<std::size_t>(handle)]) {
        return nullptr;
    }
    return &*boards_[static_cast<std::size_t>(handle)];
}

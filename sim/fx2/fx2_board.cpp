// Fx2Board: the USB core's part of the FX2 played around the firmware, and the hooks through
// which the firmware reaches the model.

#include "sim/fx2/fx2_board.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "firmware/descriptors.h"
#include "firmware/firmware.h"
#include "sim/engine/board_controller.h"
#include "sim/engine/gpif_engine.h"
#include "sim/fx2/fx2_boot_rom.h"
#include "sim/fx2/fx2_model.h"

namespace {

// A main loop that never runs out of work is a firmware fault; the bound keeps the board usable.
constexpr int kPollBound = 1000;
constexpr std::size_t kEp0PacketBytes = 64;
constexpr std::uint8_t kDirectionIn = 0x80;

constexpr std::uint8_t kStandardToDevice = 0x00;
constexpr std::uint8_t kStandardFromDevice = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kSetAddress = 5;
constexpr std::uint8_t kSetConfiguration = 9;
constexpr std::uint16_t kDeviceDescriptor = 0x0100;
constexpr std::uint16_t kConfigurationDescriptor = 0x0200;

// The model whose firmware runs now: the hooks have no other way to find it.
thread_local Fx2Model* running = nullptr;

Fx2Model& Running() {
    if (running == nullptr) {
        std::fputs("fx2 model: a register hook was called outside the firmware\n", stderr);
        std::abort();
    }
    return *running;
}

}  // namespace

extern "C" std::uint8_t fx2_model_read(std::uint16_t addr) {
    return Running().Read(addr);
}

extern "C" void fx2_model_write(std::uint16_t addr, std::uint8_t value) {
    Running().Write(addr, value);
}

extern "C" std::uint8_t fx2_model_read_sfr(std::uint8_t addr) {
    return Running().ReadSfr(addr);
}

extern "C" void fx2_model_write_sfr(std::uint8_t addr, std::uint8_t value) {
    Running().WriteSfr(addr, value);
}

extern "C" void fx2_model_sync_delay() {
    Running().SyncDelay();
}

namespace {

class Fx2Controller final : public BoardController {
public:
    Fx2Controller(GpifEngine& gpif, Psoc1Target& target, const Fx2EepromSettings& eeprom,
                  Fx2CodeRam codeRam)
        : model_(gpif, target, true, eeprom.bootImage ? *eeprom.bootImage : Bytes{},
                 eeprom.writeCycleBytes, eeprom.part, codeRam) {
        const InFirmware scope(*this);
        if (eeprom.bootImage) {
            running_ = BootFromEeprom(model_.Eeprom().Contents(), model_);
        } else {
            // The image as the host's upload leaves it; the firmware reads only the serial's slot.
            model_.LoadCodeRam(AVERLIN_SERIAL_SLOT_ADDRESS,
                               std::span(reinterpret_cast<const std::uint8_t*>(averlin_serial_slot),
                                         AVERLIN_SERIAL_SLOT_BYTES));
        }
        if (running_) {
            averlin_firmware_init();
            RunFirmware();
        }
        Enumerate();
    }

    bool Control(const SetupPacket& setup, std::span<std::uint8_t> data,
                 std::uint32_t& transferred) override {
        const InFirmware scope(*this);
        return Transfer(setup, data, transferred);
    }

    bool Superseded(const SetupPacket& first, int look, const SetupPacket& next,
                    std::span<std::uint8_t> data, std::uint32_t& transferred) {
        const InFirmware scope(*this);
        transferred = 0;
        model_.PresentSetup(first);
        model_.PresentSetupAtEp0Look(look, next);
        RunFirmware();
        return model_.SupersedingSetupArrived() && data.size() >= next.wLength &&
               Concluded(next, 0, data, transferred);
    }

    Fx2Board::Suspension SuspendAndResume() {
        const InFirmware scope(*this);
        const std::uint32_t before = model_.SuspendedIdles();
        model_.PresentSuspend();
        RunFirmware();
        return {model_.SuspendedIdles() > before, model_.PinsInSuspend()};
    }

    bool BulkOut(std::span<const std::uint8_t> bytes) override {
        const InFirmware scope(*this);
        const bool taken = model_.BulkOut(bytes);
        RunFirmware();
        return taken;
    }

    // A packet is taken whole: what the buffer cannot hold is lost, lossy or not.
    bool BulkIn(std::span<std::uint8_t> buffer, bool /*lossy*/, std::uint32_t& received) override {
        const InFirmware scope(*this);
        const bool sent = model_.BulkIn(buffer, received);
        RunFirmware();
        return sent;
    }

    std::uint8_t Port(int port) const override {
        return ram_.ports[static_cast<std::size_t>(port & 7)];
    }
    std::uint16_t Mode() const override { return ram_.mode_word; }

    std::uint32_t Complaints() const { return model_.Complaints() + faults_; }
    bool Running() const { return running_; }
    std::span<const std::uint8_t> DeviceDescriptor() const { return deviceDescriptor_; }
    const I2cEeprom& Eeprom() const { return model_.Eeprom(); }
    std::uint8_t Register(std::uint16_t address) const { return model_.Peek(address); }
    std::uint64_t GpifStarvedNs() const { return model_.GpifStarvedNs(); }
    std::uint64_t Polls() const { return polls_; }

private:
    // Puts this board's firmware RAM and model in place for the length of one call.
    class InFirmware {
    public:
        explicit InFirmware(Fx2Controller& board) : board_(board) {
            averlin_firmware = board_.ram_;
            running = &board_.model_;
        }
        ~InFirmware() {
            board_.ram_ = averlin_firmware;
            running = nullptr;
        }
        InFirmware(const InFirmware&) = delete;
        InFirmware& operator=(const InFirmware&) = delete;

    private:
        Fx2Controller& board_;
    };

    using Bytes = std::vector<std::uint8_t>;

    void RunFirmware() {
        if (!running_) {
            return;  // the CPU is held: nothing runs
        }
        for (int pass = 0; pass < kPollBound; ++pass) {
            ++polls_;
            if (averlin_firmware_poll() == 0) {
                return;
            }
        }
        ++faults_;
    }

    // One control transfer as the FX2's core carries it between the host and the firmware.
    bool Transfer(const SetupPacket& setup, std::span<std::uint8_t> data,
                  std::uint32_t& transferred) {
        transferred = 0;
        if (data.size() < setup.wLength) {
            return false;
        }
        const bool standard = (setup.bmRequestType & 0x60) == 0;
        if (standard && setup.bmRequestType == kStandardToDevice && setup.bRequest == kSetAddress) {
            return true;  // the core answers it alone
        }
        if (!running_) {
            return BootRomAnswer(setup, data, transferred);
        }
        if (standard && !model_.Renumerated()) {
            return false;  // the core's own descriptors and answers are not modelled
        }
        model_.PresentSetup(setup);
        const bool in = (setup.bmRequestType & kDirectionIn) != 0;
        std::size_t delivered = 0;
        for (;;) {
            RunFirmware();
            if (model_.Ep0Ended() != Fx2Model::Ep0End::kOpen || in || !model_.Ep0OutArmed() ||
                delivered >= setup.wLength) {
                break;  // ended, or waiting for nothing the core has to give
            }
            const std::size_t n = std::min(kEp0PacketBytes, setup.wLength - delivered);
            model_.DeliverEp0Out(data.subspan(delivered, n));
            delivered += n;
        }
        return Concluded(setup, delivered, data, transferred);
    }

    // How the host sees the transfer of `setup` end, `delivered` bytes of an OUT stage sent.
    bool Concluded(const SetupPacket& setup, std::size_t delivered, std::span<std::uint8_t> data,
                   std::uint32_t& transferred) const {
        if (model_.Ep0Ended() != Fx2Model::Ep0End::kAcknowledged) {
            return false;
        }
        if ((setup.bmRequestType & kDirectionIn) == 0) {
            transferred = static_cast<std::uint32_t>(delivered);
            return delivered == setup.wLength;
        }
        if (!model_.Ep0InComplete()) {
            return false;  // the host still waits for the rest of the data stage
        }
        const auto answer = model_.Ep0InData();
        if (answer.size() > setup.wLength) {
            return false;  // more than the host asked for: babble
        }
        std::copy(answer.begin(), answer.end(), data.begin());
        transferred = static_cast<std::uint32_t>(answer.size());
        return true;
    }

    // The USB core without firmware: its device descriptor; the rest of its answers (the load
    // request among them) are not modelled here.
    bool BootRomAnswer(const SetupPacket& setup, std::span<std::uint8_t> data,
                       std::uint32_t& transferred) const {
        if (setup.bmRequestType != kStandardFromDevice || setup.bRequest != kGetDescriptor ||
            setup.wValue != kDeviceDescriptor) {
            return false;
        }
        const std::size_t n =
            std::min<std::size_t>(setup.wLength, kFx2BootRomDeviceDescriptor.size());
        std::copy_n(kFx2BootRomDeviceDescriptor.begin(), n, data.begin());
        transferred = static_cast<std::uint32_t>(n);
        return true;
    }

    // What the host's USB stack does with a board it finds on the bus.
    void Enumerate() {
        std::array<std::uint8_t, 255> buffer{};
        std::uint32_t got = 0;
        model_.PresentBusReset();
        RunFirmware();
        if (!Transfer(kDeviceSteps[0], buffer, got)) {
            ++faults_;
        }
        deviceDescriptor_.assign(buffer.begin(), buffer.begin() + got);
        if (!running_) {
            return;  // a boot ROM is left as it is found
        }
        const SetupPacket steps[] = {
            {kStandardToDevice, kSetAddress, 1, 0, 0},
            {kStandardFromDevice, kGetDescriptor, kConfigurationDescriptor, 0, 9},
            {kStandardFromDevice, kGetDescriptor, kConfigurationDescriptor, 0, 255},
            {kStandardToDevice, kSetConfiguration, 1, 0, 0},
        };
        for (const SetupPacket& step : steps) {
            if (!Transfer(step, buffer, got)) {
                ++faults_;
            }
        }
    }

    static constexpr SetupPacket kDeviceSteps[] = {
        {kStandardFromDevice, kGetDescriptor, kDeviceDescriptor, 0, 18},
    };

    Fx2Model model_;
    bool running_ = true;
    Bytes deviceDescriptor_;
    averlin_firmware_state ram_{};
    std::uint64_t polls_ = 0;
    std::uint32_t faults_ = 0;
};

}  // namespace

Fx2Board::Fx2Board(const VirtualBoardSettings& settings, const Fx2EepromSettings& eeprom,
                   Fx2CodeRam codeRam)
    : VirtualBoard(settings, GpifFifos::kEndpoints,
                   [eeprom, codeRam](GpifEngine& gpif, Psoc1Target& target) {
                       return std::make_unique<Fx2Controller>(gpif, target, eeprom, codeRam);
                   }) {}

bool Fx2Board::FirmwareRunning() const {
    return static_cast<const Fx2Controller&>(Controller()).Running();
}

std::span<const std::uint8_t> Fx2Board::DeviceDescriptor() const {
    return static_cast<const Fx2Controller&>(Controller()).DeviceDescriptor();
}

const I2cEeprom& Fx2Board::Eeprom() const {
    return static_cast<const Fx2Controller&>(Controller()).Eeprom();
}

std::uint32_t Fx2Board::Complaints() const {
    return static_cast<const Fx2Controller&>(Controller()).Complaints();
}

std::uint8_t Fx2Board::Register(std::uint16_t address) const {
    return static_cast<const Fx2Controller&>(Controller()).Register(address);
}

bool Fx2Board::ControlSuperseded(const SetupPacket& first, int look, const SetupPacket& next,
                                 std::span<std::uint8_t> data, std::uint32_t& transferred) {
    return static_cast<Fx2Controller&>(Controller())
        .Superseded(first, look, next, data, transferred);
}

Fx2Board::Suspension Fx2Board::SuspendAndResume() {
    return static_cast<Fx2Controller&>(Controller()).SuspendAndResume();
}

std::uint64_t Fx2Board::GpifStarvedNs() const {
    return static_cast<const Fx2Controller&>(Controller()).GpifStarvedNs();
}

std::uint64_t Fx2Board::FirmwarePolls() const {
    return static_cast<const Fx2Controller&>(Controller()).Polls();
}

std::unique_ptr<VirtualBoard> MakeVirtualBoard(bool firmwareInTheLoop,
                                               const VirtualBoardSettings& settings) {
    if (firmwareInTheLoop) {
        return std::make_unique<Fx2Board>(settings);
    }
    return std::make_unique<VirtualBoard>(settings);
}

#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "board/driver_channel.h"
#include "sim/fx2/fx2_i2c.h"
#include "sim/fx2/i2c_eeprom.h"

class GpifEngine;
class Psoc1Target;

// How much code RAM the chip has: the FX2LP's 16 KB, or the 8 KB of the older FX2 that boards
// sold as FX2LP may carry. On the 8 KB chip writes to 0x2000-0x3FFF are lost and reads there
// give one fixed 16-bit value, whatever the address (as such boards are reported to do).
enum class Fx2CodeRam { k16K, k8K };

// The FX2LP as its firmware sees it: the register block, the endpoint buffers and the SFRs that
// the firmware reaches through the hooks of firmware/fx2_regs.h, with the USB core on one side and
// the shared GPIF engine and chip on the other. It holds only what the FX2 holds; the FIFO words
// themselves live in the engine. The model is described at the top of fx2_model.cpp.
class Fx2Model {
public:
    // The boot EEPROM on the I2C bus holds `eeprom` from address 0 (the rest erased).
    Fx2Model(GpifEngine& gpif, Psoc1Target& target, bool highSpeed,
             std::span<const std::uint8_t> eeprom = {},
             std::uint32_t eepromWriteCycleBytes = I2cEeprom::kWriteCycleBytes,
             const EepromPart& eepromPart = k24lc128, Fx2CodeRam codeRam = Fx2CodeRam::k16K);

    // --- The firmware's accesses, one call per access. ---
    std::uint8_t Read(std::uint16_t address);
    void Write(std::uint16_t address, std::uint8_t value);
    std::uint8_t ReadSfr(std::uint8_t address);
    void WriteSfr(std::uint8_t address, std::uint8_t value);
    // FX2_SYNCDELAY(): the pause the manual asks for around writes of some registers.
    void SyncDelay() { lastAccess_ = LastAccess::kElse; }

    // --- The USB core's side of endpoint 0. ---
    enum class Ep0End { kOpen, kAcknowledged, kStalled };
    // A SETUP packet arrives: SETUPDAT holds it, SUTOK and SUDAV are set, EP0CS.BUSY is clear,
    // the last request's stages are forgotten.
    void PresentSetup(const SetupPacket& setup);
    // `next` arrives at the firmware's `look`-th read of EP0CS from now, before the read is
    // answered: a host that gives up on the request under way and sends another.
    void PresentSetupAtEp0Look(int look, const SetupPacket& next);
    // Whether that SETUP has arrived.
    bool SupersedingSetupArrived() const { return supersedeLooks_ == 0 && supersedeArrived_; }
    // The IN data stage the host has taken so far: packets the firmware sent after the host had
    // all it wanted are not part of it.
    std::span<const std::uint8_t> Ep0InData() const { return ep0In_; }
    // Whether the host knows the IN data stage has ended: it has wLength bytes, or the last packet
    // was short (a zero-length one included). Otherwise it waits for more.
    bool Ep0InComplete() const;
    // Whether the firmware armed EP0 for an OUT packet that has not arrived yet.
    bool Ep0OutArmed() const { return ep0OutArmed_; }
    // One OUT packet (at most 64 bytes) into EP0BUF, its length into EP0BCL, BUSY cleared.
    void DeliverEp0Out(std::span<const std::uint8_t> packet);
    Ep0End Ep0Ended() const { return ep0End_; }
    // Whether the firmware took over the standard requests from the core (USBCS.RENUM).
    bool Renumerated() const;
    // The host reset the bus: USBIRQ.URES set.
    void PresentBusReset();
    // The host suspends the bus: USBIRQ.SUSP set, the suspend condition on the bus. It resumes
    // the bus as soon as the CPU idles.
    void PresentSuspend();
    // Times the CPU idled in a suspend, and port A's pins the last time it did.
    std::uint32_t SuspendedIdles() const { return suspendedIdles_; }
    std::uint8_t PinsInSuspend() const { return pinsInSuspend_; }

    // --- The boot. ---
    // Bytes into code RAM, as the boot ROM loads them (the firmware cannot write there); on the
    // 8 KB chip what lies above 0x1FFF is lost. False for bytes past 0x3FFF; nothing is then
    // written.
    bool LoadCodeRam(std::uint16_t address, std::span<const std::uint8_t> bytes);
    std::span<const std::uint8_t> CodeRam() const {
        return std::span(codeRam_).first(codeRamBytes_);
    }
    I2cEeprom& Eeprom() { return eeprom_; }
    const I2cEeprom& Eeprom() const { return eeprom_; }

    // --- The bulk endpoints. ---
    // The host's bytes into EP2 in packets; false when a packet finds no armed buffer (the
    // endpoint NAKs), when EP2 is not a bulk OUT endpoint feeding the GPIF word by word, or when
    // it is stalled.
    bool BulkOut(std::span<const std::uint8_t> bytes);
    // EP6's first committed packet, at most buffer.size() bytes of it; the rest of the packet is
    // lost. False when no packet is committed or EP6 is not a bulk IN endpoint, or is stalled.
    bool BulkIn(std::span<std::uint8_t> buffer, std::uint32_t& received);

    // --- The test's view. ---
    // Accesses that the FX2 would not have taken this way: an address outside its register block
    // and FIFO buffers, a GPIF transfer on an endpoint or in a mode the board does not have, a
    // FIFO reset outside NAKALL, a missing synchronisation delay, a register function the model
    // leaves out. A sound firmware makes none.
    std::uint32_t Complaints() const { return complaints_ + i2c_.Complaints(); }
    // What the register or buffer byte at `address` holds, read without any effect.
    std::uint8_t Peek(std::uint16_t address) const;
    std::uint8_t PortAPins() const;
    // On a clocked board: how long the GPIF waited for words the CPU had not yet committed.
    std::uint64_t GpifStarvedNs() const;

    // The CPU time the clocked model charges while EP2 serves the CPU (fast mode): for each byte
    // the CPU writes into or reads from an endpoint buffer, and for each look at the GPIF's done
    // flag or EP2CS in a wait loop. Counted in SDCC's listing of firmware/fast_mode.c, its cycle
    // figures taken as instruction cycles of 4 clocks at 48 MHz: a bit costs at most 54 cycles
    // in send(), 43 in its inner loop writing the bit's two bytes and the rest its pass per table
    // byte (most per bit in a read header's 11 bits, 53.5), so 27 a byte written (the copy of a
    // read block's answer takes 26); a byte read costs 41 in read_bytes()'s decoding loop (28 in
    // take_data()'s copy); a pass of wait_until() 16 on the done flag, 27 on EP2CS.
    static constexpr std::uint64_t kCpuCycleNs100 = 8333;  // 1/12 us, in hundredths of a ns
    static constexpr std::uint64_t kCpuFifoWriteNs = 27 * kCpuCycleNs100 / 100;
    static constexpr std::uint64_t kCpuFifoReadNs = 41 * kCpuCycleNs100 / 100;
    static constexpr std::uint64_t kCpuLookNs = 16 * kCpuCycleNs100 / 100;
    static constexpr std::uint64_t kCpuEp2CsLookNs = 27 * kCpuCycleNs100 / 100;

private:
    // What the access before this one was, as far as synchronisation delays go.
    enum class LastAccess { kElse, kRangeWrite, kDelayedWrite };
    void CheckSync(std::uint16_t address, bool write);
    std::uint8_t& Cell(std::uint16_t address);
    std::uint8_t CodeRamByte(std::uint16_t address) const;
    void SendEp0In(std::uint8_t length);
    void StartFifoTransfer(std::uint8_t trigger);
    bool GpifClocked() const;
    std::uint32_t TransactionCount();
    void ResetEndpoint(std::uint8_t endpoint);
    void OutPacketEnd(std::uint8_t value);
    void InPacketEnd(std::uint8_t value);
    // Brings the endpoints up to date with the engine: EP2 buffers the GPIF has emptied are armed
    // again, full AUTOIN packets of EP6 are committed.
    void Sync();
    std::uint16_t PacketBytes() const { return highSpeed_ ? 512 : 64; }
    std::size_t Ep2Buffers();
    std::size_t BuffersOf(std::uint16_t cfg);
    std::uint16_t AutoInLength();
    void DrivePins();
    void Idle();

    GpifEngine& gpif_;
    Psoc1Target& target_;
    const bool highSpeed_;
    const std::size_t codeRamBytes_;

    std::vector<std::uint8_t> codeRam_;      // 0x0000-0x3FFF
    std::vector<std::uint8_t> registers_;    // 0xE400-0xE7FF
    std::vector<std::uint8_t> fifoBuffers_;  // 0xF000-0xFFFF, kept but never used by the GPIF
    std::array<std::uint8_t, 128> sfrs_{};   // 0x80-0xFF
    std::uint8_t lastPins_ = 0xFF;
    std::uint32_t complaints_ = 0;
    LastAccess lastAccess_ = LastAccess::kElse;
    bool busSuspended_ = false;
    std::uint32_t suspendedIdles_ = 0;
    std::uint8_t pinsInSuspend_ = 0;
    I2cEeprom eeprom_;
    Fx2I2c i2c_{eeprom_};

    std::vector<std::uint8_t> ep0In_;
    std::vector<std::size_t> ep0InPackets_;  // the lengths of the packets the host took
    bool ep0InBusy_ = false;                 // EP0BUF holds an IN packet not yet taken
    bool ep0InWanted_ = false;               // ... which the host takes at the next look at EP0CS
    bool ep0OutArmed_ = false;
    int supersedeLooks_ = 0;  // reads of EP0CS until `supersede_` arrives; 0: none pending
    bool supersedeArrived_ = false;
    SetupPacket supersede_{};
    Ep0End ep0End_ = Ep0End::kOpen;

    // A committed EP6 packet: `bytes` of the GPIF's input, or the CPU's own bytes.
    struct Ep6Packet {
        std::size_t bytes = 0;
        std::vector<std::uint8_t> fromCpu;
        bool cpu = false;
    };
    bool Ep2ToCpu();
    bool Ep6ToCpu();
    std::uint8_t ReadEp2Buffer(std::uint16_t address);
    void WriteEp2Buffer(std::uint16_t address, std::uint8_t value);
    std::uint8_t ReadEp6Buffer(std::uint16_t address);
    void CommitCpuPacket(std::uint8_t lengthLow);
    void CommitEp2Packet(std::uint8_t lengthLow);
    // Without AUTOOUT: EP2 buffers the CPU holds empty, to fill (the host's packets aside).
    std::size_t Ep2CpuFree();
    // EP6 buffers holding a packet: committed for the host, or the GPIF's uncommitted input.
    std::size_t Ep6Held();
    void ChargeCpu(std::uint64_t ns);

    std::size_t ep2Armed_ = 0;             // buffers that may take a packet from the host
    std::deque<std::size_t> ep2Packets_;   // words of each packet the GPIF has not all taken
    std::size_t ep2QueuedWords_ = 0;       // what the engine's output FIFO held after the last sync
    std::size_t ep2TakenSeen_ = 0;         // without AUTOOUT: the engine's words taken by then
    std::vector<std::uint8_t> ep2Source_;  // the bytes the CPU wrote into a free EP2 buffer
    // Without AUTOOUT: the packets that the CPU holds, the first one in EP2FIFOBUF.
    std::deque<std::vector<std::uint8_t>> ep2CpuPackets_;
    std::deque<Ep6Packet> ep6Packets_;  // in order
    std::size_t ep6Committed_ = 0;      // the GPIF's bytes among them
};

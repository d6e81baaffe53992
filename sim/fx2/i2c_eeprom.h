#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Which serial EEPROM: its size and its page, the most one write takes before it wraps.
struct EepromPart {
    std::size_t bytes;
    std::size_t pageBytes;
};
inline constexpr EepromPart k24lc64{8192, 32};
inline constexpr EepromPart k24lc128{16384, 64};

// A Microchip 24LC64 or 24LC128 on an I2C bus, byte by byte as the bus master drives it: 8 or
// 16 KB addressed with two bytes (the address bits above its size ignored), writes of up to one
// page (32 or 64 bytes) whose address wraps inside the page, and a write cycle after each page
// write during which the chip answers no address (the master polls for its acknowledge). Time on
// the bus is counted in bytes: every byte clocked (address bytes to any device included) is one
// step of the write cycle.
class I2cEeprom {
public:
    static constexpr std::uint8_t kErased = 0xFF;
    // 5 ms, the data sheets' longest write cycle, in bytes of 9 clocks at 100 kHz.
    static constexpr std::uint32_t kWriteCycleBytes = 56;

    // `contents` from address 0, the rest erased; bytes past the chip's size are ignored.
    I2cEeprom(std::uint8_t busAddress, std::span<const std::uint8_t> contents,
              std::uint32_t writeCycleBytes = kWriteCycleBytes, const EepromPart& part = k24lc128);

    // --- The bus. ---
    // A START (or repeated START) and its address byte: true when this chip acknowledges it.
    // A repeated START drops a page write not yet ended by STOP.
    bool Start(std::uint8_t addressByte);
    // A byte from the master while the chip is addressed for writing: the two address bytes,
    // then data into the page. True when acknowledged.
    bool Write(std::uint8_t value);
    // The next byte to the master while addressed for reading (sequential, wrapping at the end).
    std::uint8_t Read();
    // STOP: after data bytes of a write, the page is written and the write cycle begins.
    void Stop();

    // --- The test's view. ---
    std::span<const std::uint8_t> Contents() const { return memory_; }
    std::size_t PageBytes() const { return inPageMask_ + 1u; }
    bool Busy() const { return busyBytes_ > 0; }
    std::uint32_t PageWrites() const { return pageWrites_; }
    // Data bytes that ran past the end of their page and wrapped to its start.
    std::uint32_t WrappedBytes() const { return wrappedBytes_; }
    // Address bytes for this chip left unacknowledged because a write cycle was running.
    std::uint32_t BusyRefusals() const { return busyRefusals_; }

private:
    enum class Mode { kIdle, kAddressHigh, kAddressLow, kData, kReading };
    void Step();

    const std::uint8_t busAddress_;
    const std::uint32_t writeCycleBytes_;
    const std::uint16_t addressMask_;
    const std::uint16_t inPageMask_;
    std::vector<std::uint8_t> memory_;
    Mode mode_ = Mode::kIdle;
    std::uint16_t pointer_ = 0;  // the chip's address counter
    std::uint16_t pageStart_ = 0;
    std::uint16_t firstInPage_ = 0;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> pending_;  // the page write's bytes
    std::uint32_t busyBytes_ = 0;
    std::uint32_t pageWrites_ = 0;
    std::uint32_t wrappedBytes_ = 0;
    std::uint32_t busyRefusals_ = 0;
};

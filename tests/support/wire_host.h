#pragma once

// A host written for these tests alone: it talks to the virtual board through SimChannel with raw
// vendor requests and bulk transfers, in the order the programmer uses them, and never consults
// the product's tables or command constants.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "support/board_under_test.h"
#include "support/case_name.h"
#include "wire_rows.h"

using Bytes = std::vector<std::uint8_t>;

// The wire form of a bit string ('0' and '1', spaces ignored): one 16-bit word per bit.
inline Bytes Bits(std::string_view text) {
    Bytes out;
    for (const char c : text) {
        if (c == '0' || c == '1') {
            out.push_back(c == '1' ? 1 : 0);
            out.push_back(0);
        }
    }
    return out;
}

template <typename Rows>
Bytes BitsOf(const Rows& rows) {
    Bytes out;
    for (const std::string_view row : rows) {
        const Bytes part = Bits(row);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline Bytes Zeros(std::size_t bits) {
    return Bytes(2 * bits, 0);
}

inline std::string Bin8(std::uint8_t v) {
    std::string s;
    for (int b = 7; b >= 0; --b) {
        s.push_back(((v >> b) & 1) != 0 ? '1' : '0');
    }
    return s;
}

// A 22-bit vector with the address and data written in, most significant bit first.
inline std::string VectorRow(std::string_view kind, std::uint8_t address, std::uint8_t data) {
    return std::string(kind) + " " + Bin8(address) + " " + Bin8(data) + " 000";
}

inline std::string HeaderRow(std::uint8_t address) {
    return "101 " + Bin8(address);
}

// Parses the 32 hexadecimal bytes of a descriptor's four rows.
inline std::array<std::uint8_t, 32> Descriptor(std::string_view hexRows) {
    std::array<std::uint8_t, 32> out{};
    std::istringstream in{std::string(hexRows)};
    std::size_t n = 0;
    unsigned value = 0;
    while (n < out.size() && in >> std::hex >> value) {
        out[n++] = static_cast<std::uint8_t>(value);
    }
    EXPECT_EQ(n, out.size()) << "a descriptor has 32 bytes";
    return out;
}

// Bit 0 of the low bytes of words 2 to 9, most significant first.
inline std::uint8_t DecodeWords(std::span<const std::uint8_t> words) {
    std::uint8_t v = 0;
    for (std::size_t k = 2; k <= 9; ++k) {
        v = static_cast<std::uint8_t>((v << 1) | (words[2 * k] & 1));
    }
    return v;
}

constexpr int kIn = 1;
constexpr int kOut = 0;

class WireHost {
public:
    explicit WireHost(const VirtualBoardSettings& settings = {})
        : WireHost(MakeBoardUnderTest(settings)) {}
    explicit WireHost(std::unique_ptr<VirtualBoard> given)
        : owned(std::move(given)),
          board(*owned),
          channel(board),
          handle(channel.OpenDevice("Ezusb-0")) {}

    // Sends everything through `through` from now on (a wrapper around `channel`).
    void Route(DriverChannel& through) { link = &through; }

    // A board-to-host request with a data stage of `length` bytes (2 for all but the single write).
    bool In(int request, int value, int index, std::uint32_t length = 2) {
        std::uint32_t got = 0;
        return link->VendorRequest(handle, kIn, 0, request, value, index, answer.data(), length,
                                   got) != 0;
    }
    bool Out(int request, int value, int index, std::span<const std::uint8_t> data) {
        Bytes copy(data.begin(), data.end());
        std::uint32_t got = 0;
        return link->VendorRequest(handle, kOut, 0, request, value, index, copy.data(),
                                   static_cast<std::uint32_t>(copy.size()), got) != 0;
    }
    bool BulkOut(std::span<const std::uint8_t> bytes) {
        std::uint32_t got = 0;
        const bool ok = link->BulkWrite(handle, 2, bytes.data(),
                                        static_cast<std::uint32_t>(bytes.size()), got) != 0;
        lastBulkBytes = got;
        return ok;
    }
    bool BulkIn(std::span<std::uint8_t> buffer, std::uint32_t& got) {
        return link->BulkRead(handle, 3, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                              got) != 0;
    }

    bool Port(int port, int value) { return In(0x02, value, port); }
    bool DoneFlag() { return In(0x03, 0, 5) && (answer[0] & 0x80) != 0; }
    // The host's poll: at most 51 reads of port 5, on a clocked board 20 ms apart.
    bool Poll() {
        for (int k = 0; k < 51; ++k) {
            if (DoneFlag()) {
                return true;
            }
            if (board.Clock().On()) {
                board.Clock().HostPause(20'000'000);
            }
        }
        return false;
    }

    // The eight start-up requests, each expected to pass.
    void StartUp() {
        EXPECT_TRUE(In(0x00, 0x8955, 0));
        EXPECT_TRUE(Port(0, 0x0C));
        EXPECT_TRUE(Port(0, 0x0F));
        EXPECT_TRUE(Port(0, 0x08));
        EXPECT_TRUE(In(0x02, 0x00, 5));
        EXPECT_TRUE(Out(0x05, 0, 1, Descriptor(kSlot1Rows)));
        EXPECT_TRUE(Out(0x05, 0, 3, Descriptor(kSlot3Rows)));
        EXPECT_TRUE(Out(0x05, 0, 0, Descriptor(kSlot0Rows)));
    }

    // Sends a whole stream as the programmer does; true when the done flag came.
    bool Send(std::span<const std::uint8_t> stream, bool launch = false) {
        if (launch) {
            EXPECT_TRUE(Port(0, 0x04));
            EXPECT_TRUE(Port(0, 0x06));
        }
        EXPECT_TRUE(In(0x02, 0x3E, 5));
        EXPECT_TRUE(In(0x10, static_cast<int>(stream.size() / 2), 0));
        const std::size_t first = std::min<std::size_t>(stream.size(), 44);
        lastBulkOk = BulkOut(stream.first(first));
        if (launch) {
            EXPECT_TRUE(Port(0, 0x00));
        }
        if (stream.size() > 44) {
            lastBulkOk = BulkOut(stream.subspan(44)) && lastBulkOk;
        }
        return Poll();
    }
    bool Send(const Bytes& stream, bool launch = false) { return Send(std::span(stream), launch); }
    bool SendRow(std::string_view row) { return Send(Bits(row)); }
    bool ClockZeros() { return Send(Zeros(440)); }
    // The handshake after a supervisory call: a single write, then the poll.
    bool Handshake() { return In(0x08, 0, 0, 0) && Poll(); }

    // A read header, 12 words clocked in, 24 bytes read back into `words`.
    bool ReadExchange(std::string_view header) {
        const bool sent = SendRow(header);
        EXPECT_TRUE(In(0x12, 12, 0));
        std::uint32_t got = 0;
        lastReadOk = BulkIn(words, got);
        lastReadBytes = got;
        return sent && lastReadOk;
    }
    std::uint8_t ReadByte(std::string_view header) {
        ReadExchange(header);
        return DecodeWords(words);
    }

    // Access, launch and the three initialisation phases; true when both handshakes came.
    bool Initialize() {
        EXPECT_TRUE(Port(0, 0x00));
        bool ok = Send(BitsOf(kInit1Rows), true);
        ok = Handshake() && ok;
        ok = ClockZeros() && ok;
        ok = Send(BitsOf(kInit2Rows)) && ok;
        ok = Handshake() && ok;
        ok = ClockZeros() && ok;
        return Send(BitsOf(kInit3Rows)) && ok;
    }
    // The silicon-ID read: the bytes at F8 and F9, and whether every step of it passed.
    struct IdRead {
        bool ok;
        std::array<std::uint8_t, 2> id;
    };
    IdRead ReadId() {
        bool ok = Send(BitsOf(kIdSetupRows));
        ok = Handshake() && ok;
        ok = ClockZeros() && ok;
        const std::uint8_t f8 = ReadByte(kReadF8Row);
        ok = lastReadOk && ok;
        const std::uint8_t f9 = ReadByte(kReadF9Row);
        ok = lastReadOk && ok;
        return {ok, {f8, f9}};
    }
    bool Erase() {
        bool ok = SendRow(kFlashPrepRow);
        ok = Send(BitsOf(kEraseRows)) && ok;
        ok = Handshake() && ok;
        return ClockZeros() && ok;
    }
    bool ProgramBlock(std::uint8_t block, std::span<const std::uint8_t, 64> data) {
        bool ok = true;
        for (std::size_t i = 0; i < 64; ++i) {
            ok = SendRow(VectorRow("100", static_cast<std::uint8_t>(0x20 + i), data[i])) && ok;
        }
        ok = SendRow(kFlashPrepRow) && ok;
        ok = ClockZeros() && ok;
        ok = SendRow(VectorRow("100", 0xFA, block)) && ok;
        ok = ClockZeros() && ok;
        ok = Send(BitsOf(kProgramBlockRows)) && ok;
        ok = Handshake() && ok;
        return ClockZeros() && ok;
    }
    // Reads a block back; `handshake` says whether the chip answered the read-block call.
    std::array<std::uint8_t, 64> ReadBlock(std::uint8_t block, bool* handshake = nullptr) {
        SendRow(VectorRow("100", 0xFA, block));
        ClockZeros();
        Send(BitsOf(kReadBlockRows));
        const bool answered = Handshake();
        if (handshake != nullptr) {
            *handshake = answered;
        }
        ClockZeros();
        std::array<std::uint8_t, 64> out{};
        for (std::size_t i = 0; i < 64; ++i) {
            out[i] = ReadByte(HeaderRow(static_cast<std::uint8_t>(0x20 + i)));
        }
        return out;
    }
    void EndAccess() { EXPECT_TRUE(Port(0, 0x08)); }

    std::unique_ptr<VirtualBoard> owned;
    VirtualBoard& board;
    SimChannel channel;
    DriverChannel* link = &channel;
    DeviceHandle handle;
    std::array<std::uint8_t, 2> answer{};
    std::array<std::uint8_t, 24> words{};
    bool lastBulkOk = false;
    std::uint32_t lastBulkBytes = 0;  // what the board took of the last bulk write
    bool lastReadOk = false;
    std::uint32_t lastReadBytes = 0;
};

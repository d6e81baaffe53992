#pragma once

// Loading a RAM image into an FX2 through its boot ROM's load request (0xA0, answered by the
// USB core in silicon): the CPU held in reset through CPUCS, the image written in chunks, read
// back and compared, the CPU released. The requests are formed here only; a channel supplies the
// control transfers.

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/driver_channel.h"

inline constexpr std::uint8_t kFx2LoadRequest = 0xA0;
inline constexpr std::uint16_t kFx2Cpucs = 0xE600;
inline constexpr std::uint8_t kFx2CpucsReset = 0x01;
// The load request's largest data stage as the channels send it.
inline constexpr std::size_t kFx2LoadChunkBytes = 4096;

// A run of bytes at consecutive addresses of the FX2's RAM.
struct Fx2RamSegment {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Fx2RamSegment&) const = default;
};

// Reads an Intel HEX RAM image: data records (type 00) and the end record, checksums checked,
// every byte inside the FX2's code RAM (0x0000-0x3FFF) or data RAM (0xE000-0xE1FF). Adjacent
// records are joined. Nothing on the first fault; `error` then names the line and the fault.
std::optional<std::vector<Fx2RamSegment>> ReadFx2RamImage(std::istream& in, std::string& error);

// The image cut into the load requests' data stages: at most kFx2LoadChunkBytes each, none
// crossing the end of code RAM (0x3FFF) or of data RAM (0xE1FF).
std::vector<Fx2RamSegment> Fx2LoadChunks(const std::vector<Fx2RamSegment>& image);

// The control transfers a channel offers the loader: one vendor request to the device with the
// load request number, wValue = address, wIndex = 0.
class Fx2LoadPort {
public:
    virtual ~Fx2LoadPort() = default;
    // OUT: all of `data` went out. IN: `data` was filled completely.
    virtual bool Write(std::uint16_t address, std::span<const std::uint8_t> data) = 0;
    virtual bool Read(std::uint16_t address, std::span<std::uint8_t> data) = 0;
};

// A load port on a channel's endpoint 0: each read and write is one control transfer with the
// SETUP packet of MakeSetupPacket (vendor type, device recipient); the channel sends it.
class Fx2ControlLoadPort : public Fx2LoadPort {
public:
    bool Write(std::uint16_t address, std::span<const std::uint8_t> data) final {
        // The drivers take one non-const pointer for both directions; an OUT transfer only reads
        // it.
        return Transfer(SetupFor(kDirectionHostToBoard, address, data.size()),
                        const_cast<std::uint8_t*>(data.data()), data.size());
    }
    bool Read(std::uint16_t address, std::span<std::uint8_t> data) final {
        return Transfer(SetupFor(kDirectionBoardToHost, address, data.size()), data.data(),
                        data.size());
    }

protected:
    // One control transfer with `setup`; true when all `size` bytes of `data` went across.
    virtual bool Transfer(const SetupPacket& setup, std::uint8_t* data, std::size_t size) = 0;

private:
    static SetupPacket SetupFor(std::int32_t direction, std::uint16_t address, std::size_t size) {
        return MakeSetupPacket(direction, 0, kFx2LoadRequest, address, 0,
                               static_cast<std::uint32_t>(size));
    }
};

enum class Fx2LoadFailure {
    kNone,
    kResetRefused,     // the write of CPUCS that holds the CPU failed
    kWriteRefused,     // a chunk of the image was not taken
    kReadBackFailed,   // a chunk could not be read back
    kReadBackDiffers,  // a chunk read back is not what was written
    kReleaseRefused,   // the write of CPUCS that lets the CPU run failed
};

std::string_view Fx2LoadFailureText(Fx2LoadFailure failure);

// Holds the CPU, writes every chunk, reads each back and compares, then releases the CPU. On any
// failure the CPU stays held (as far as the device still listens), so a half-loaded image never
// runs.
Fx2LoadFailure LoadFx2Ram(const std::vector<Fx2RamSegment>& image, Fx2LoadPort& port);

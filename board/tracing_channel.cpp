#include "board/tracing_channel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>

#include "text/hex_text.h"

namespace {

// Writes straight to the stream: no allocation, and the stream's own format flags play no part.
void PutText(std::ostream& out, std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void PutDecimal(std::ostream& out, long long v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.write(digits, end - digits);
}

void PutHex2(std::ostream& out, std::uint32_t v) {
    std::array<char, 2> digits{};
    PutText(out, Hex2(v, digits));
}

void PutHex4(std::ostream& out, std::uint32_t v) {
    std::array<char, 4> digits{};
    PutText(out, Hex4(v, digits));
}

// " XX" for each of the first `count` bytes; nothing for a null buffer.
void PutBytes(std::ostream& out, const std::uint8_t* bytes, std::uint32_t count) {
    if (bytes == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        out.put(' ');
        PutHex2(out, bytes[i]);
    }
}

void PutOutcome(std::ostream& out, std::int32_t result) {
    PutText(out, result != 0 ? " -> ok" : " -> fail");
}

void EndLine(std::ostream& out) {
    out.put('\n');
    out.flush();
}

std::uint32_t Received(std::uint32_t bytesReturned, std::uint32_t length) {
    return std::min(bytesReturned, length);
}

}  // namespace

TracingChannel::TracingChannel(DriverChannel& inner, std::ostream& trace)
    : ForwardingChannel(inner), trace_(trace) {}

DeviceHandle TracingChannel::OpenDevice(std::string_view name) {
    const DeviceHandle handle = ForwardingChannel::OpenDevice(name);
    PutText(trace_, "open ");
    PutText(trace_, name);
    PutText(trace_, " -> ");
    PutDecimal(trace_, handle);
    EndLine(trace_);
    return handle;
}

std::int32_t TracingChannel::CloseDevice(DeviceHandle handle) {
    const std::int32_t result = ForwardingChannel::CloseDevice(handle);
    PutText(trace_, "close");
    EndLine(trace_);
    return result;
}

std::int32_t TracingChannel::VendorRequest(DeviceHandle handle, std::int32_t direction,
                                           std::int32_t recipient, std::int32_t request,
                                           std::int32_t value, std::int32_t index,
                                           std::uint8_t* buffer, std::uint32_t length,
                                           std::uint32_t& bytesReturned) {
    const std::int32_t result = ForwardingChannel::VendorRequest(
        handle, direction, recipient, request, value, index, buffer, length, bytesReturned);
    const SetupPacket setup = MakeSetupPacket(direction, recipient, request, value, index, length);
    const bool in = (setup.bmRequestType & 0x80u) != 0;
    PutText(trace_, in ? "ctrl in req=" : "ctrl out req=");
    PutHex2(trace_, setup.bRequest);
    const auto recipientByte = static_cast<std::uint32_t>(recipient) & 0xFFu;
    if (recipientByte != 0) {
        PutText(trace_, " rcpt=");
        PutHex2(trace_, recipientByte);
    }
    PutText(trace_, " val=");
    PutHex4(trace_, setup.wValue);
    PutText(trace_, " idx=");
    PutHex4(trace_, setup.wIndex);
    PutText(trace_, " len=");
    PutDecimal(trace_, length);
    if (!in) {
        PutBytes(trace_, buffer, length);
    }
    PutOutcome(trace_, result);
    if (in && result != 0) {
        PutBytes(trace_, buffer, Received(bytesReturned, length));
    }
    EndLine(trace_);
    return result;
}

std::int32_t TracingChannel::BulkWrite(DeviceHandle handle, std::int16_t pipe,
                                       const std::uint8_t* buffer, std::uint32_t length,
                                       std::uint32_t& bytesReturned) {
    const std::int32_t result =
        ForwardingChannel::BulkWrite(handle, pipe, buffer, length, bytesReturned);
    PutText(trace_, "bulk out pipe=");
    PutDecimal(trace_, pipe);
    PutText(trace_, " len=");
    PutDecimal(trace_, length);
    PutBytes(trace_, buffer, length);
    PutOutcome(trace_, result);
    EndLine(trace_);
    return result;
}

std::int32_t TracingChannel::BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                                      std::uint32_t length, std::uint32_t& bytesReturned) {
    const std::int32_t result =
        ForwardingChannel::BulkRead(handle, pipe, buffer, length, bytesReturned);
    PutText(trace_, "bulk in pipe=");
    PutDecimal(trace_, pipe);
    PutText(trace_, " len=");
    PutDecimal(trace_, length);
    PutOutcome(trace_, result);
    if (result != 0) {
        PutBytes(trace_, buffer, Received(bytesReturned, length));
    }
    EndLine(trace_);
    return result;
}

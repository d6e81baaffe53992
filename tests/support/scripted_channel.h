#pragma once

// A strict, scripted DriverChannel for unit tests.
//
// It allows only what the test allowed: every call must match a rule, or the test fails
// (ADD_FAILURE) and the call gets result 0 (an open gets kInvalidDeviceHandle). It records every
// call with all its fields, answers IN data stages and bulk reads from the script, and fails the
// calls the script names.
//
// Rules
//   Allow(match) adds a rule and returns it for refining. A call takes the first rule, in the
//   order they were added, that matches it and is not used up. Matchers:
//     Open()            OpenDevice (any name; narrow with .Name("Ezusb-0"))
//     Close()           CloseDevice
//     In(request)       VendorRequest, direction 1        Out(request)  direction 0
//     BulkOut(pipe)     BulkWrite                         BulkIn(pipe)  BulkRead
//   narrowed with .Value(v) .Index(i) .Length(n) .Recipient(r). Fields compare as they reach the
//   board: request, direction and recipient on their low 8 bits, value and index on their low 16.
//   A vendor matcher without .Recipient() accepts recipient 0 only.
//
//   A rule refined with:
//     .Times(n)           allows at most n calls (unlimited otherwise)
//     .Reply(bytes, n=1)  the next n calls answer `bytes` (IN data stage or bulk read); an answer
//                         shorter than the length is a short transfer, a longer one is cut
//     .ReplyAlways(bytes) the answer once the queued replies are used
//     .FailNth(k)         the k-th call that takes this rule (1-based) fails (result 0)
//     .FailFrom(k)        the k-th and every later call that takes this rule fails
//     .Handle(h)          the handle an Open() rule returns (default 1)
//   A rule that has queued replies and no ReplyAlways is used up with its last reply: running
//   past the script is an unexpected call. A rule without any reply answers zeros for the whole
//   length. A failed call writes nothing into the buffer and uses no reply.
//
// Knobs on the whole channel (the call must still match a rule):
//     FailCall(n)        the n-th call overall (1-based, opens and closes included) fails
//     FailCallsFrom(n)   the n-th and every later call fails (board unplugged)
//     FailRequest(n)     the n-th vendor request overall (1-based) fails
//   Numbers count from the channel's construction; ClearCalls() does not reset them.
//
// Records: Calls() in order, each a Call with its number, kind, handle, name, direction, recipient,
// request, value, index (as passed), length, pipe, the bytes sent (`sent`), the bytes answered
// (`received`), the buffer address and the result. Setup() gives a vendor request's SETUP stage
// with masked fields; Log() gives one short line per call for ElementsAre tables.
//
// Example: a send that polls port 5 twice before the done flag, then one 24-byte read.
//
//   ScriptedChannel channel;
//   channel.Allow(ScriptedChannel::In(0x02));                      // PIO writes, GPIF setting
//   channel.Allow(ScriptedChannel::In(0x10));                      // trigger a write
//   channel.Allow(ScriptedChannel::BulkOut(2));
//   channel.Allow(ScriptedChannel::In(0x03).Index(5))
//       .Reply({0x00, 0x00}, 2)                                    // two polls: busy
//       .ReplyAlways({0x80, 0x00});                                // then done
//   channel.Allow(ScriptedChannel::BulkIn(3).Length(24)).Reply(readWords);
//   channel.FailCall(7);                                           // refuse the 7th call
//   ... run the code under test ...
//   EXPECT_THAT(channel.Log(), testing::ElementsAre("in 02 val=0004 idx=0000 len=2", ...));

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/driver_channel.h"

class ScriptedChannel : public DriverChannel {
public:
    enum class Kind { kOpen, kClose, kVendorRequest, kBulkWrite, kBulkRead };

    using Bytes = std::vector<std::uint8_t>;

    // One call as the code under test made it.
    struct Call {
        int number = 0;  // 1-based, over all calls since construction
        Kind kind = Kind::kOpen;
        DeviceHandle handle = kInvalidDeviceHandle;
        std::string name;  // OpenDevice only
        std::int32_t direction = 0;
        std::int32_t recipient = 0;
        std::int32_t request = 0;
        std::int32_t value = 0;
        std::int32_t index = 0;
        std::uint32_t length = 0;
        std::int16_t pipe = 0;
        Bytes sent;            // OUT data stage, bulk write
        Bytes received;        // what the channel wrote into the buffer (IN, bulk read)
        const void* buffer{};  // the buffer address passed
        std::int32_t result = 0;

        SetupPacket Setup() const {
            return MakeSetupPacket(direction, recipient, request, value, index, length);
        }
    };

    // Which calls a rule covers; see the header comment.
    class Match {
    public:
        Match& Name(std::string_view name) {
            name_ = std::string(name);
            return *this;
        }
        Match& Value(std::int32_t value) {
            value_ = Low16(value);
            return *this;
        }
        Match& Index(std::int32_t index) {
            index_ = Low16(index);
            return *this;
        }
        Match& Length(std::uint32_t length) {
            length_ = length;
            return *this;
        }
        Match& Recipient(std::int32_t recipient) {
            recipient_ = Low8(recipient);
            return *this;
        }

    private:
        friend class ScriptedChannel;
        explicit Match(Kind kind) : kind_(kind) {}

        bool Covers(const Call& call) const {
            if (call.kind != kind_) {
                return false;
            }
            if (name_ && call.name != *name_) {
                return false;
            }
            if (length_ && call.length != *length_) {
                return false;
            }
            if (kind_ == Kind::kVendorRequest) {
                return Low8(call.direction) == direction_ && Low8(call.request) == request_ &&
                       Low8(call.recipient) == recipient_.value_or(0) &&
                       (!value_ || Low16(call.value) == *value_) &&
                       (!index_ || Low16(call.index) == *index_);
            }
            if (kind_ == Kind::kBulkWrite || kind_ == Kind::kBulkRead) {
                return call.pipe == pipe_;
            }
            return true;
        }

        Kind kind_;
        std::uint32_t direction_ = 0;
        std::uint32_t request_ = 0;
        std::int16_t pipe_ = 0;
        std::optional<std::string> name_;
        std::optional<std::uint32_t> value_;
        std::optional<std::uint32_t> index_;
        std::optional<std::uint32_t> length_;
        std::optional<std::uint32_t> recipient_;
    };

    static Match Open() { return Match(Kind::kOpen); }
    static Match Close() { return Match(Kind::kClose); }
    static Match In(std::int32_t request) { return Vendor(kDirectionBoardToHost, request); }
    static Match Out(std::int32_t request) { return Vendor(kDirectionHostToBoard, request); }
    static Match BulkOut(std::int16_t pipe) { return Pipe(Kind::kBulkWrite, pipe); }
    static Match BulkIn(std::int16_t pipe) { return Pipe(Kind::kBulkRead, pipe); }

    class Rule {
    public:
        Rule& Times(int count) {
            limit_ = count;
            return *this;
        }
        Rule& Reply(Bytes bytes, int times = 1) {
            for (int i = 0; i < times; ++i) {
                replies_.push_back(bytes);
            }
            scripted_ = true;
            return *this;
        }
        Rule& Reply(std::initializer_list<std::uint8_t> bytes, int times = 1) {
            return Reply(Bytes(bytes), times);
        }
        Rule& ReplyAlways(Bytes bytes) {
            always_ = std::move(bytes);
            return *this;
        }
        Rule& ReplyAlways(std::initializer_list<std::uint8_t> bytes) {
            return ReplyAlways(Bytes(bytes));
        }
        Rule& FailNth(int nth) {
            failNth_.push_back(nth);
            return *this;
        }
        Rule& FailFrom(int nth) {
            failFrom_ = nth;
            return *this;
        }
        Rule& Handle(DeviceHandle handle) {
            handle_ = handle;
            return *this;
        }

        // How many calls took this rule, and how many queued replies are still unused.
        int Uses() const { return uses_; }
        std::size_t RepliesLeft() const { return replies_.size(); }

    private:
        friend class ScriptedChannel;
        explicit Rule(Match match) : match_(std::move(match)) {}

        bool Takes(const Call& call) const {
            if (limit_ && uses_ >= *limit_) {
                return false;
            }
            if (scripted_ && replies_.empty() && !always_ && !NextFails()) {
                return false;
            }
            return match_.Covers(call);
        }
        bool NextFails() const {
            const int nth = uses_ + 1;
            return Contains(failNth_, nth) || (failFrom_ && nth >= *failFrom_);
        }
        Bytes TakeReply(std::uint32_t length) {
            if (!replies_.empty()) {
                Bytes reply = std::move(replies_.front());
                replies_.pop_front();
                return reply;
            }
            if (always_) {
                return *always_;
            }
            return Bytes(length, 0);
        }

        Match match_;
        std::optional<int> limit_;
        std::deque<Bytes> replies_;
        std::optional<Bytes> always_;
        bool scripted_ = false;
        std::vector<int> failNth_;
        std::optional<int> failFrom_;
        DeviceHandle handle_ = 1;
        int uses_ = 0;
    };

    Rule& Allow(Match match) { return rules_.emplace_back(Rule(std::move(match))); }

    void FailCall(int nth) { failCalls_.push_back(nth); }
    void FailCallsFrom(int nth) { failCallsFrom_ = nth; }
    void FailRequest(int nth) { failRequests_.push_back(nth); }

    const std::vector<Call>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

    // Only the vendor requests, in order.
    std::vector<Call> Requests() const {
        std::vector<Call> requests;
        for (const Call& call : calls_) {
            if (call.kind == Kind::kVendorRequest) {
                requests.push_back(call);
            }
        }
        return requests;
    }

    // One short line per call: "open Ezusb-0", "close 1", "in 03 val=0000 idx=0005 len=2",
    // "out 05 val=0000 idx=0001 len=32", "bulk out 2 len=44", "bulk in 3 len=24"; a failed call
    // ends in " fail", a recipient other than 0 adds " rcpt=NN" after the request.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        lines.reserve(calls_.size());
        for (const Call& call : calls_) {
            lines.push_back(Describe(call));
        }
        return lines;
    }

    static std::string Describe(const Call& call) {
        std::string line;
        switch (call.kind) {
            case Kind::kOpen:
                line = "open " + call.name;
                break;
            case Kind::kClose:
                line = "close " + std::to_string(call.handle);
                break;
            case Kind::kVendorRequest: {
                const SetupPacket setup = call.Setup();
                line = (Low8(call.direction) == kDirectionBoardToHost ? "in " : "out ") +
                       Hex(setup.bRequest, 2);
                if (Low8(call.recipient) != 0) {
                    line += " rcpt=" + Hex(Low8(call.recipient), 2);
                }
                line += " val=" + Hex(setup.wValue, 4) + " idx=" + Hex(setup.wIndex, 4) +
                        " len=" + std::to_string(call.length);
                break;
            }
            case Kind::kBulkWrite:
            case Kind::kBulkRead:
                line = std::string(call.kind == Kind::kBulkWrite ? "bulk out " : "bulk in ") +
                       std::to_string(call.pipe) + " len=" + std::to_string(call.length);
                break;
        }
        if (call.kind != Kind::kOpen && call.kind != Kind::kClose && call.result == 0) {
            line += " fail";
        }
        return line;
    }

    DeviceHandle OpenDevice(std::string_view name) override {
        Call call;
        call.kind = Kind::kOpen;
        call.name = std::string(name);
        Rule* rule = Dispatch(call);
        call.handle = (rule != nullptr && !failing_) ? rule->handle_ : kInvalidDeviceHandle;
        call.result = call.handle;
        calls_.push_back(std::move(call));
        return calls_.back().handle;
    }

    std::int32_t CloseDevice(DeviceHandle handle) override {
        Call call;
        call.kind = Kind::kClose;
        call.handle = handle;
        Dispatch(call);
        calls_.push_back(std::move(call));
        return 0;
    }

    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        Call call;
        call.kind = Kind::kVendorRequest;
        call.handle = handle;
        call.direction = direction;
        call.recipient = recipient;
        call.request = request;
        call.value = value;
        call.index = index;
        call.length = length;
        call.buffer = buffer;
        const bool in = Low8(direction) == kDirectionBoardToHost;
        if (!in) {
            call.sent = Copy(buffer, length);
        }
        return Finish(std::move(call), in, buffer, bytesReturned);
    }

    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override {
        Call call;
        call.kind = Kind::kBulkWrite;
        call.handle = handle;
        call.pipe = pipe;
        call.length = length;
        call.buffer = buffer;
        call.sent = Copy(buffer, length);
        return Finish(std::move(call), false, nullptr, bytesReturned);
    }

    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override {
        Call call;
        call.kind = Kind::kBulkRead;
        call.handle = handle;
        call.pipe = pipe;
        call.length = length;
        call.buffer = buffer;
        return Finish(std::move(call), true, buffer, bytesReturned);
    }

private:
    static std::uint32_t Low8(std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFu; }
    static std::uint32_t Low16(std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFFFu; }

    static std::string Hex(std::uint32_t v, int digits) {
        char text[9] = {};
        std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(v));
        return text;
    }

    static Match Vendor(int direction, std::int32_t request) {
        Match match(Kind::kVendorRequest);
        match.direction_ = static_cast<std::uint32_t>(direction);
        match.request_ = Low8(request);
        return match;
    }
    static Match Pipe(Kind kind, std::int16_t pipe) {
        Match match(kind);
        match.pipe_ = pipe;
        return match;
    }

    static bool Contains(const std::vector<int>& numbers, int number) {
        for (int n : numbers) {
            if (n == number) {
                return true;
            }
        }
        return false;
    }

    Bytes Copy(const std::uint8_t* buffer, std::uint32_t length) {
        if (length == 0) {
            return {};
        }
        if (buffer == nullptr) {
            ADD_FAILURE() << "null buffer with length " << length;
            return {};
        }
        return Bytes(buffer, buffer + length);
    }

    // Finds the rule for the call, counts it, and decides whether it fails; nullptr when the
    // script did not allow the call (the test has then already failed).
    Rule* Dispatch(Call& call) {
        const int number = ++callCount_;
        call.number = number;
        failing_ = (failCallsFrom_ && number >= *failCallsFrom_) || Contains(failCalls_, number);
        if (call.kind == Kind::kVendorRequest) {
            failing_ = Contains(failRequests_, ++requestCount_) || failing_;
        }
        for (Rule& rule : rules_) {
            if (rule.Takes(call)) {
                failing_ = rule.NextFails() || failing_;
                ++rule.uses_;
                return &rule;
            }
        }
        ADD_FAILURE() << "unexpected call #" << number << ": " << Describe(call);
        failing_ = true;
        return nullptr;
    }

    // Answers an IN transfer from the rule into `into`; an OUT transfer reports all bytes sent.
    std::int32_t Finish(Call call, bool answers, std::uint8_t* into, std::uint32_t& bytesReturned) {
        Rule* rule = Dispatch(call);
        bytesReturned = 0;
        if (rule == nullptr || failing_) {
            call.result = 0;
        } else {
            call.result = 1;
            if (answers) {
                Bytes reply = rule->TakeReply(call.length);
                if (reply.size() > call.length) {
                    reply.resize(call.length);
                }
                if (!reply.empty() && into == nullptr) {
                    ADD_FAILURE() << "null buffer for an answer: " << Describe(call);
                    reply.clear();
                }
                for (std::size_t i = 0; i < reply.size(); ++i) {
                    into[i] = reply[i];
                }
                call.received = std::move(reply);
                bytesReturned = static_cast<std::uint32_t>(call.received.size());
            } else {
                bytesReturned = call.length;
            }
        }
        calls_.push_back(std::move(call));
        return calls_.back().result;
    }

    std::deque<Rule> rules_;
    std::vector<Call> calls_;
    std::vector<int> failCalls_;
    std::vector<int> failRequests_;
    std::optional<int> failCallsFrom_;
    int callCount_ = 0;
    int requestCount_ = 0;
    bool failing_ = false;
};

#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host.h"

// Thrown by RecordingHost::EndProgram so that a test sees the program end and unwinds.
struct ProgramEnded {};

// A Host for tests: keeps every message box in order, counts pauses and short waits instead of
// sleeping, and ends the program by throwing ProgramEnded, keeping the status it ended with.
class RecordingHost : public Host {
public:
    struct Message {
        std::string text;
        std::string caption;
        bool operator==(const Message&) const = default;
    };

    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        messages.push_back({std::string(text), std::string(caption)});
    }
    void Pause(int milliseconds) override {
        ++pauseCount;
        pausedMilliseconds += milliseconds;
    }
    void WaitMicroseconds(int microseconds) override {
        ++waitCount;
        waitedMicroseconds += microseconds;
    }
    [[noreturn]] void EndProgram(int status) override {
        ++endCount;
        endStatus = status;
        throw ProgramEnded{};
    }

    std::vector<Message> messages;
    int pauseCount = 0;
    long long pausedMilliseconds = 0;
    int waitCount = 0;
    long long waitedMicroseconds = 0;
    int endCount = 0;
    int endStatus = -1;  // the status of the last end; -1 before any
};

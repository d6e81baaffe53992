#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "board/board_commands.h"
#include "support/recording_host.h"
#include "support/scripted_channel.h"

// A host that also notes how many channel calls had been made when each message was shown, so
// that a test sees the message come after the refused request and before the close.
class OrderedHost : public RecordingHost {
public:
    explicit OrderedHost(const ScriptedChannel& channel) : channel_(channel) {}

    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        callsAtMessage.push_back(channel_.Calls().size());
        RecordingHost::ShowMessageBox(text, caption);
    }

    std::vector<std::size_t> callsAtMessage;

private:
    const ScriptedChannel& channel_;
};

// BoardCommands on a scripted channel, opened with handle kHandle; the open is not in Calls().
struct OpenedBoard {
    static constexpr DeviceHandle kHandle = 7;

    OpenedBoard() {
        channel.Allow(ScriptedChannel::Open().Name("Ezusb-0")).Handle(kHandle).Times(1);
        board.OpenBoard();
        channel.ClearCalls();
    }

    ScriptedChannel channel;
    OrderedHost host{channel};
    BoardCommands board{channel, host};
};

#pragma once

// The real MainWindow on the virtual board, with one ordered log of everything it does: every
// transfer on the channel, every pause and message box of the host, every text set or repainted
// in the panel. A test reads the log to see orders and stop points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "board/driver_channel.h"
#include "issp/text_panel.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "support/board_under_test.h"
#include "support/recording_channel.h"
#include "support/recording_host.h"
#include "ui/main_window.h"
#include "ui/window_view.h"

using EventLog = std::vector<std::string>;

// Event texts. Channel events end in " -> ok" or " -> fail"; HostSide() strips that part.
namespace event {

inline std::string Request(int direction, std::uint32_t request, std::uint32_t value,
                           std::uint32_t index, std::uint32_t length) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %02X val=%04X idx=%04X len=%u",
                  direction == kDirectionBoardToHost ? "in" : "out", request, value, index, length);
    return text;
}
inline std::string In(std::uint32_t request, std::uint32_t value, std::uint32_t index,
                      std::uint32_t length = 2) {
    return Request(kDirectionBoardToHost, request, value, index, length);
}
inline std::string Port0(std::uint32_t value) {
    return In(0x02, value, 0);
}
inline const std::string kEndAccessWrite = Port0(0x08);
inline const std::string kBeginAccessWrite = Port0(0x00);
inline const std::string kStopGpif = In(0x07, 0, 0);
inline const std::string kPoll = In(0x03, 0, 5);
inline const std::string kTriggerRead = In(0x12, 12, 0);
inline std::string BulkOut(std::size_t length) {
    return "bulk out " + std::to_string(length);
}
inline const std::string kBulkIn = "bulk in 24";
inline const std::string kAccessPause = "pause 100";
inline const std::string kPollPause = "pause 20";
inline const std::string kOpen = "open Ezusb-0";
inline const std::string kClose = "close";
inline std::string End(int status) {
    return "end " + std::to_string(status);
}
inline std::string Message(std::string_view text, std::string_view caption) {
    return "message " + std::string(text) + " / " + std::string(caption);
}
inline std::string Set(TextBox box, std::string_view text) {
    return std::string(box == TextBox::Text_Stat ? "set Stat " : "set Data ") + std::string(text);
}
inline std::string Repaint(TextBox box) {
    return box == TextBox::Text_Stat ? "repaint Stat" : "repaint Data";
}

}  // namespace event

// The log without the channel's results: only what the host decided.
inline EventLog HostSide(const EventLog& log) {
    EventLog out;
    out.reserve(log.size());
    for (const std::string& line : log) {
        const auto arrow = line.find(" -> ");
        out.push_back(arrow == std::string::npos ? line : line.substr(0, arrow));
    }
    return out;
}

// Passes every call on to the virtual board's channel and logs it, with its result.
class LoggingChannel : public RecordingChannel {
public:
    LoggingChannel(DriverChannel& inner, EventLog& log)
        : RecordingChannel(inner, [&log](const RecordedCall& call) { log.push_back(Line(call)); }) {
    }

private:
    static std::string Line(const RecordedCall& call) {
        const std::string result = call.result != 0 ? " -> ok" : " -> fail";
        switch (call.kind) {
            case RecordedCall::Kind::kOpen:
                return "open " + call.name + (call.handle < 0 ? " -> fail" : " -> ok");
            case RecordedCall::Kind::kClose:
                return event::kClose;
            case RecordedCall::Kind::kVendorRequest: {
                const SetupPacket setup = call.Setup();
                return event::Request(call.direction, setup.bRequest, setup.wValue, setup.wIndex,
                                      call.length) +
                       ((setup.bmRequestType & 0x1F) != 0 ? " rcpt" : "") + result;
            }
            case RecordedCall::Kind::kBulkWrite:
                return event::BulkOut(call.length) + (call.pipe == 2 ? "" : " wrong pipe") + result;
            case RecordedCall::Kind::kBulkRead:
                return "bulk in " + std::to_string(call.length) +
                       (call.pipe == 3 ? "" : " wrong pipe") + result;
        }
        return {};
    }
};

class LoggingHost : public RecordingHost {
public:
    explicit LoggingHost(EventLog& log) : log_(log) {}

    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        log_.push_back(event::Message(text, caption));
        RecordingHost::ShowMessageBox(text, caption);
    }
    void Pause(int milliseconds) override {
        log_.push_back("pause " + std::to_string(milliseconds));
        RecordingHost::Pause(milliseconds);
    }
    [[noreturn]] void EndProgram(int status) override {
        log_.push_back(event::End(status));
        RecordingHost::EndProgram(status);
    }

private:
    EventLog& log_;
};

// The two text boxes as a toolkit would hold them, starting with their initial texts.
class FakePanel : public TextPanel {
public:
    explicit FakePanel(EventLog& log) : log_(log) {}

    void SetText(TextBox box, std::string_view text) override {
        Text(box) = std::string(text);
        log_.push_back(event::Set(box, text));
    }
    std::string_view GetText(TextBox box, std::span<char> buffer) override {
        const std::string& text = Text(box);
        const std::size_t n = std::min(text.size(), buffer.size());
        std::copy_n(text.data(), n, buffer.data());
        return {buffer.data(), n};
    }
    void Repaint(TextBox box) override { log_.push_back(event::Repaint(box)); }

    std::string& Text(TextBox box) { return box == TextBox::Text_Stat ? status : data; }

    std::string status = "--";
    std::string data;

private:
    EventLog& log_;
};

class FakeView : public WindowView {
public:
    void AddBlockNumberEntry(std::string_view entry) override { entries.emplace_back(entry); }
    void SetBlockNumberText(std::string_view text) override {
        blockText = std::string(text);
        entriesWhenTextSet = entries.size();
    }
    std::string_view GetBlockNumberText(std::span<char> buffer) override {
        const std::size_t n = std::min(blockText.size(), buffer.size());
        std::copy_n(blockText.data(), n, buffer.data());
        return {buffer.data(), n};
    }
    std::string SelectedFileName() override { return selectedName; }
    std::string FileListPath() override { return listPath; }

    std::vector<std::string> entries;
    std::string blockText;
    std::size_t entriesWhenTextSet = 0;  // list entries there were when the text was last set
    std::string selectedName;
    std::string listPath;
};

// A window on a fresh virtual board (the one the binary runs on, board_under_test.h).
class WindowRig {
public:
    explicit WindowRig(const VirtualBoardSettings& settings = {})
        : owned(MakeBoardUnderTest(settings)),
          board(*owned),
          sim(board),
          channel(sim, log),
          host(log),
          panel(log),
          window(channel, host, view, panel) {}

    // Runs a handler; true when the program ended inside it.
    bool Run(void (MainWindow::*handler)()) {
        try {
            (window.*handler)();
        } catch (const ProgramEnded&) {
            return true;
        }
        return false;
    }

    // Starts the window; a start-up that ends the program fails the test.
    void Start() { ASSERT_FALSE(Run(&MainWindow::Load)) << "start-up ended the program"; }

    // Selects `name` in `directory` the way a click in the file list does.
    void SelectFile(const std::filesystem::path& directory, const std::string& name) {
        const std::u8string dir = directory.u8string();
        view.listPath.assign(dir.begin(), dir.end());
        view.selectedName = name;
        window.File1_Click();
    }

    // The log from `from` on.
    EventLog LogFrom(std::size_t from) const {
        return EventLog(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())),
                        log.end());
    }

    EventLog log;
    std::unique_ptr<VirtualBoard> owned;
    VirtualBoard& board;
    SimChannel sim;
    LoggingChannel channel;
    LoggingHost host;
    FakeView view;
    FakePanel panel;
    MainWindow window;
};

// A data record of an Intel HEX file (checksum included, though the loader does not read it).
inline std::string HexRecord(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
    std::string line;
    char field[16];
    unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFFu);
    std::snprintf(field, sizeof field, ":%02X%04X00", static_cast<unsigned>(bytes.size()),
                  static_cast<unsigned>(address));
    line += field;
    for (std::uint8_t b : bytes) {
        std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(b));
        line += field;
        sum += b;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100u - (sum & 0xFFu)) & 0xFFu);
    return line + field + "\r\n";
}

// `image` (a whole number of 32-byte records) as Intel HEX data records of 32 bytes from 0000 on.
inline std::vector<std::string> HexRecordsOf(const std::vector<std::uint8_t>& image) {
    std::vector<std::string> records;
    for (std::size_t a = 0; a < image.size(); a += 32) {
        records.push_back(
            HexRecord(static_cast<std::uint16_t>(a),
                      std::vector<std::uint8_t>(image.begin() + static_cast<long>(a),
                                                image.begin() + static_cast<long>(a + 32))));
    }
    return records;
}

// This process's folder under the temporary one, removed when the process ends. The process id
// in its name keeps apart runs of the same test at the same time: the temporary folder is the
// machine's, shared by every checkout's CTest.
inline const std::filesystem::path& ProcessTempFolder() {
    class Folder {
    public:
        Folder()
            : path_(std::filesystem::path(testing::TempDir()) /
                    ("averlin_" + std::to_string(ProcessId()))) {}
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        const std::filesystem::path& Path() const { return path_; }

    private:
        static long ProcessId() {
#ifdef _WIN32
            return static_cast<long>(_getpid());
#else
            return static_cast<long>(getpid());
#endif
        }
        std::filesystem::path path_;
    };
    static const Folder folder;
    return folder.Path();
}

// A fresh directory in this process's temporary folder, named after the running test.
inline std::filesystem::path FreshDirectory(const std::string& name) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(owner.begin(), owner.end(), '/', '_');
    const std::filesystem::path dir = ProcessTempFolder() / owner / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Writes `records` and an end-of-file record to `path`.
inline void WriteHexFile(const std::filesystem::path& path,
                         const std::vector<std::string>& records) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& record : records) {
        out << record;
    }
    out << ":00000001FF\r\n";
}

// Block b's 64 bytes of a flash-sized buffer.
template <typename Bytes>
std::vector<std::uint8_t> BlockOf(const Bytes& bytes, std::size_t block) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(64 * block),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(64 * block + 64));
}

// The dump text of 64 bytes labelled from address 0, written out here on its own so that the
// window's text is checked against an independent spelling: four lines of 16 bytes, the halves
// joined by "-", each line ended by CR LF.
inline std::string DumpOf64(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char field[16];
    for (std::size_t line = 0; line < 4; ++line) {
        std::snprintf(field, sizeof field, "%04X", static_cast<unsigned>(16 * line));
        text += field;
        for (std::size_t i = 0; i < 16; ++i) {
            std::snprintf(field, sizeof field, "%c%02X", i == 8 ? '-' : ' ',
                          static_cast<unsigned>(bytes[16 * line + i]));
            text += field;
        }
        text += "\r\n";
    }
    return text;
}

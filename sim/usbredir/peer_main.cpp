// averlin-board-peer: serves the virtual programmer board as a USB device to a qemu guest over
// usbredir (qemu's usb-redir device connects to it as a TCP client).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/tracing_channel.h"
#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "sim/options/board_options.h"
#include "sim/usbredir/board_function.h"
#include "sim/usbredir/boot_rom_function.h"
#include "sim/usbredir/ram_image.h"
#include "sim/usbredir/usbredir_device.h"
#include "text/hex_text.h"

namespace {

constexpr std::string_view kUsage =
    "usage: averlin-board-peer [options]\n"
    "  --port N            listen on 127.0.0.1:N (0: any free port; the default)\n"
    "  --port-file FILE    write the port listened on to FILE once listening\n"
    "  --trace FILE        write every transfer that reaches the virtual board to FILE\n"
    "  --unplug-at N       unplug the device instead of serving the n-th board transfer\n"
    "                      (vendor requests and bulk packets counted together from 1)\n"
    "  --flash-out FILE    write the chip's flash (16384 raw bytes) to FILE at the end\n"
    "  --firmware          the board runs the firmware in the loop, which answers the standard\n"
    "                      requests too\n"
    "  --boot-rom IHX      start as a blank FX2 (04B4:8613, its boot ROM's load request); when\n"
    "                      its CPU starts on RAM that holds the image IHX byte for byte, it\n"
    "                      re-enumerates as the board running that firmware in the loop\n"
    "  --usb-log FILE      write every connect, disconnect, standard request and load request\n"
    "                      to FILE\n"
    "  --max-seconds N     give up after N seconds (default 900)\n";

struct PeerOptions {
    int port = 0;
    std::string portFile;
    std::string trace;
    std::string flashOut;
    std::string bootRomImage;
    std::string usbLog;
    bool firmware = false;
    std::optional<std::uint32_t> unplugAt;
    int maxSeconds = 900;
    VirtualBoardSettings board;
};

constexpr std::size_t kNumberDigits = 9;

// A number from `low` to `high` in decimal digits; anything else ends the parse.
template <typename Number>
std::function<void(const std::string&)> SetNumber(const char* name, Number& number,
                                                  std::uint32_t low, std::uint32_t high) {
    return [name, &number, low, high](const std::string& text) {
        const std::optional<std::uint32_t> value = ParseDecimalDigits(text, kNumberDigits);
        if (!value || *value < low || *value > high) {
            throw CLI::ValidationError("bad option: " + std::string(name) + " " + text);
        }
        number = static_cast<Number>(*value);
    };
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "averlin-board-peer: %s\n%.*s%.*s", problem.c_str(),
                 static_cast<int>(kUsage.size()), kUsage.data(),
                 static_cast<int>(kVirtualBoardOptionsHelp.size()),
                 kVirtualBoardOptionsHelp.data());
    return 1;
}

// Listens on the loopback address only.
int Listen(int port, int& boundPort) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

// Waits for `fd` to become readable, at most until `deadline`. False on time-out.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (r > 0) {
            return true;
        }
    }
}

// Reads the options into `options`; nothing when the program is to end with `status`.
std::optional<int> ParseOptions(int argc, char** argv, PeerOptions& options) {
    constexpr std::uint32_t kMaxPort = 65535;
    constexpr std::uint32_t kNoLimit = 999999999;
    CLI::App app;
    PrepareOptionParser(app);
    app.allow_extras();
    const auto text = [&app](const char* name, std::string& value) {
        app.add_option(name, value)->trigger_on_parse();
    };
    const auto number = [&app](const char* name, std::function<void(const std::string&)> set) {
        app.add_option_function<std::string>(name, std::move(set))->trigger_on_parse();
    };
    number("--port", SetNumber("--port", options.port, 0, kMaxPort));
    text("--port-file", options.portFile);
    text("--trace", options.trace);
    text("--flash-out", options.flashOut);
    text("--boot-rom", options.bootRomImage);
    text("--usb-log", options.usbLog);
    app.add_flag("--firmware", options.firmware)->trigger_on_parse();
    std::uint32_t unplugAt = 0;
    number("--unplug-at", SetNumber("--unplug-at", unplugAt, 1, kNoLimit));
    number("--max-seconds", SetNumber("--max-seconds", options.maxSeconds, 1, kNoLimit));
    bool boardOptionGiven = false;
    AddVirtualBoardOptions(app, options.board, boardOptionGiven);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return Usage("serves the virtual board over usbredir"), 0;
    } catch (const CLI::ArgumentMismatch&) {
        // Only the last argument can lack its value.
        return Usage("unknown option or missing value: " + std::string(argv[argc - 1]));
    } catch (const CLI::ExtrasError&) {
        // An unknown argument came before an option: reported below.
    } catch (const CLI::ParseError& error) {
        return Usage(error.what());
    }
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
        return Usage("unknown option or missing value: " + extras.front());
    }
    if (unplugAt != 0) {
        options.unplugAt = unplugAt;
    }
    return std::nullopt;
}

// The board plugged in now, `firmware`: with the firmware in the loop; its transfers traced to
// `trace` when that is open.
ServedBoard ServeBoard(const VirtualBoardSettings& settings, bool firmware, std::ostream* trace) {
    ServedBoard served;
    served.board = MakeVirtualBoard(firmware, settings);
    served.channels.push_back(std::make_unique<SimChannel>(*served.board));
    if (trace != nullptr) {
        served.channels.push_back(std::make_unique<TracingChannel>(served.Channel(), *trace));
    }
    served.handle = served.Channel().OpenDevice("Ezusb-0");
    return served;
}

}  // namespace

int main(int argc, char** argv) {
    PeerOptions options;
    if (const std::optional<int> status = ParseOptions(argc, argv, options)) {
        return *status;
    }

    std::ofstream traceFile;
    if (!options.trace.empty()) {
        traceFile.open(options.trace, std::ios::trunc);
        if (!traceFile) {
            return Usage("cannot write the trace file " + options.trace);
        }
    }
    std::ofstream usbLog;
    if (!options.usbLog.empty()) {
        usbLog.open(options.usbLog, std::ios::trunc);
        if (!usbLog) {
            return Usage("cannot write the USB log " + options.usbLog);
        }
    }
    std::ostream* trace = traceFile.is_open() ? &traceFile : nullptr;
    std::ostream* log = usbLog.is_open() ? &usbLog : nullptr;

    std::unique_ptr<UsbFunction> function;
    if (!options.bootRomImage.empty()) {
        std::ifstream in(options.bootRomImage);
        std::string error;
        std::optional<std::vector<RamRecord>> image;
        if (in) {
            image = ReadRamImage(in, error);
        } else {
            error = "cannot be read";
        }
        if (!image) {
            return Usage("the firmware image " + options.bootRomImage + ": " + error);
        }
        // The chip in the socket is the same before and after the board's firmware starts.
        const VirtualBoardSettings settings = options.board;
        function = std::make_unique<BootRomFunction>(
            std::move(*image),
            [settings, trace] {
                return std::make_unique<BoardFunction>(ServeBoard(settings, true, trace));
            },
            log);
    } else if (options.firmware) {
        function = std::make_unique<BoardFunction>(ServeBoard(options.board, true, trace));
    } else {
        function = std::make_unique<BoardFunction>(
            ServeBoard(options.board, false, trace),
            BoardIdentity{AVERLIN_USB_VENDOR_ID, AVERLIN_USB_PRODUCT_ID});
    }

    int port = 0;
    const int listener = Listen(options.port, port);
    if (listener < 0) {
        std::perror("averlin-board-peer: listen");
        return 2;
    }
    if (!options.portFile.empty()) {
        // Written whole under another name first, so that a reader never sees half a number.
        const std::string temporary = options.portFile + ".part";
        std::ofstream(temporary) << port << "\n";
        std::rename(temporary.c_str(), options.portFile.c_str());
    }
    std::fprintf(stderr, "averlin-board-peer: listening on 127.0.0.1:%d\n", port);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.maxSeconds);
    if (!WaitReadable(listener, deadline)) {
        std::fprintf(stderr, "averlin-board-peer: nobody connected\n");
        return 3;
    }
    const int connection = accept(listener, nullptr, nullptr);
    close(listener);
    if (connection < 0) {
        std::perror("averlin-board-peer: accept");
        return 2;
    }

    // The device is plugged in for as long as the guest is connected.
    UsbredirDevice device(connection, std::move(function), {options.unplugAt, log});
    int status = 0;
    for (;;) {
        if (!device.Flush()) {
            break;
        }
        if (log != nullptr) {
            log->flush();
        }
        if (!WaitReadable(connection, deadline)) {
            std::fprintf(stderr, "averlin-board-peer: time limit reached\n");
            status = 3;
            break;
        }
        if (!device.Service()) {
            break;
        }
    }
    close(connection);
    std::fprintf(stderr, "averlin-board-peer: %u board transfers%s\n", device.BoardTransfers(),
                 device.Unplugged() ? ", device unplugged" : "");
    if (!options.flashOut.empty()) {
        const VirtualBoard* board = device.Function().Board();
        if (board == nullptr) {
            std::fprintf(stderr, "averlin-board-peer: no board ran: no %s\n",
                         options.flashOut.c_str());
            return status == 0 ? 4 : status;
        }
        const auto flash = board->Flash();
        std::ofstream out(options.flashOut, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(flash.data()),
                  static_cast<std::streamsize>(flash.size()));
    }
    return status;
}

// The real averlin-sim binary on an X server of its own (Xvfb): its window appears with the
// program's caption and size, and closing it through the window manager's protocol ends the
// process with status 0. CTest bounds the whole run with a TIMEOUT.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/board_under_test.h"
#include "ui/layout_table.h"
#include "ui/virtual_board_caption.h"

// After the project's headers: Xlib defines macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

constexpr int kTries = 200;  // of 50 ms each, for every wait below
constexpr auto kTry = 50ms;

// A child process started by the test and ended by it (SIGTERM) if it is still running.
class Child {
public:
    Child(std::vector<std::string> args, const std::string& folder,
          std::vector<std::string> environment, int keepFd = -1) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!folder.empty() && chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            for (std::string& variable : environment) {
                putenv(variable.data());
            }
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            for (int fd = 3; fd < 256; ++fd) {
                if (fd != keepFd) {
                    close(fd);
                }
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // The exit status once the process has ended; nothing while it runs.
    std::optional<int> Ended() {
        if (!status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            }
        }
        return status_;
    }
    std::optional<int> WaitForEnd() {
        for (int i = 0; i < kTries && !Ended(); ++i) {
            std::this_thread::sleep_for(kTry);
        }
        return Ended();
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Starts Xvfb on a free display; it writes the display's number to a pipe once it is ready.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                 "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                        "", std::vector<std::string>{}, fds[1]);
        close(fds[1]);
        pollfd ready{fds[0], POLLIN, 0};
        std::string number;
        char c = 0;
        while (poll(&ready, 1, kTries * 50) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    const std::string& Display() const { return display_; }

private:
    std::optional<Child> server_;
    std::string display_;
};

// The top-level window whose title is `title`, searched below `parent`.
Window FindWindow(Display* display, Window parent, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) {
            return parent;
        }
    }
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            found = FindWindow(display, children[i], title);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

TEST(AverlinSimXvfbTest, WindowAppearsByTitleAndClosingItEndsTheProcess) {
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    Display* display = nullptr;
    for (int i = 0; i < kTries && display == nullptr; ++i) {
        display = XOpenDisplay(server.Display().c_str());
        if (display == nullptr) {
            std::this_thread::sleep_for(kTry);
        }
    }
    ASSERT_NE(display, nullptr);

    // The second run of this test starts the window on the board with the firmware in the loop.
    std::vector<std::string> command{AVERLIN_SIM_BINARY};
    if (Fx2BoardUnderTest()) {
        command.push_back("--firmware");
    }
    Child program(command, AVERLIN_SOURCE_DIR "/examples",
                  {"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(program.Started());

    const std::string title = VirtualBoardCaption();
    Window window = 0;
    XWindowAttributes attributes{};
    for (int i = 0; i < kTries; ++i) {
        window = FindWindow(display, XDefaultRootWindow(display), title);
        if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            break;
        }
        ASSERT_FALSE(program.Ended()) << "averlin-sim ended before its window showed";
        std::this_thread::sleep_for(kTry);
    }
    ASSERT_NE(window, 0u) << "no window titled " << title;
    ASSERT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, layout::TwipsToPixels(layout::Window().clientWidth, 96));
    EXPECT_EQ(attributes.height, layout::TwipsToPixels(layout::Window().clientHeight, 96));
    EXPECT_FALSE(program.Ended());

    // What a window manager sends when the user closes the window.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);

    const std::optional<int> status = program.WaitForEnd();
    ASSERT_TRUE(status.has_value()) << "averlin-sim still runs after its window was closed";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    XCloseDisplay(display);
}

}  // namespace

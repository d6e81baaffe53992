#include "cli/output/stop_signals.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

constexpr int kSignalBase = 128;  // the shell's exit status of a program ended by a signal
#ifdef _WIN32
// The statuses of the POSIX signals that stand closest: SIGINT and SIGHUP.
constexpr int kInterrupt = kSignalBase + 2;
constexpr int kHangUp = kSignalBase + 1;
constexpr DWORD kCloseWaitMs = 4000;  // Windows grants a closed console's handler about 5 s
#endif

std::atomic<int> stopStatus{0};

void Request(int status) {
    int none = 0;
    stopStatus.compare_exchange_strong(none, status);
}

#ifdef _WIN32
HANDLE handled = nullptr;

BOOL WINAPI ConsoleHandler(DWORD event) {
    return OnConsoleEvent(event) ? TRUE : FALSE;
}
#else
void OnSignal(int signal) {
    Request(kSignalBase + signal);
}
#endif

}  // namespace

const std::atomic<int>& InstallStopHandlers() {
#ifdef _WIN32
    handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(ConsoleHandler, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a transfer or pause in progress goes on to its end
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
#endif
    return stopStatus;
}

std::string_view StopName(int status) {
#ifdef _WIN32
    return status == kInterrupt ? "Ctrl+C" : "the closing of the console";
#else
    switch (status - kSignalBase) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
#endif
}

void StopHandled() {
#ifdef _WIN32
    if (handled != nullptr) {
        SetEvent(handled);
    }
#endif
}

#ifdef _WIN32
bool OnConsoleEvent(unsigned long event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            Request(kInterrupt);
            return true;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process when this returns: wait (within the few seconds it grants)
            // until the board has been closed.
            Request(kHangUp);
            if (handled != nullptr) {
                WaitForSingleObject(handled, kCloseWaitMs);
            }
            return true;
        default:
            return false;
    }
}
#endif

#pragma once

#include <string_view>

// What the system asks of its platform. Everything runs on the user-interface thread.
class Host {
public:
    virtual ~Host() = default;

    // Shows a system-modal box with the UTF-8 text, the caption as title and an OK button only.
    // Blocks until the user has closed it.
    virtual void ShowMessageBox(std::string_view text, std::string_view caption) = 0;

    // Blocks the calling thread for the given number of milliseconds; the window takes no input.
    virtual void Pause(int milliseconds) = 0;

    // Blocks the calling thread for at least the given number of microseconds and returns as
    // soon after as the platform allows: a short, precise wait for the board (a send still
    // clocking out, the chip's work), never one of the pauses above. The window takes no input.
    virtual void WaitMicroseconds(int microseconds) = 0;

    // Ends the program at once with the exit status; never returns to its caller. Nothing after
    // the call runs, the window's close handling included.
    [[noreturn]] virtual void EndProgram(int status) = 0;
};

// The statuses a program ends with: EXIT and closing the window succeed; a missing board and a
// refused request are failures, and a script or a desktop must see them as such.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitBoardFailure = 2;

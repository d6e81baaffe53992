#pragma once

#include <windows.h>

#include "board/driver_channel.h"

// The program on Windows: creates the main window, runs its Load (which ends the program when
// the board is missing), shows it and dispatches messages until it is closed. Returns the exit
// code.
int RunWin32Window(DriverChannel& channel, HINSTANCE instance, int showCommand);

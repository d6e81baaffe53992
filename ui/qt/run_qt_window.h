#pragma once

#include "board/driver_channel.h"

// Runs the program's window on `channel`: creates the application, runs the window's Load
// (a missing board shows its message and ends the program before any window appears), shows
// the window and handles its events until it is closed. Returns the process's exit status.
// `argc` and `argv` are main's; the channel must outlive the call.
int RunQtWindow(int& argc, char** argv, DriverChannel& channel);

#pragma once

#include <atomic>
#include <string_view>

// The requests to stop that averlin-cli ends on cleanly: SIGINT, SIGTERM and SIGHUP, and on
// Windows Ctrl+C, Ctrl+Break and the closing of the console. Each sets the one stop value, which a
// StoppingChannel reads before every transfer: the exit status the run then ends with (128 + the
// signal's number: 130, 143, 129). The first request wins; later ones change nothing.

// Installs the handlers; returns the stop value (0 until a request comes).
const std::atomic<int>& InstallStopHandlers();

// The name of what the stop status stands for ("SIGINT", "Ctrl+C", ...).
std::string_view StopName(int status);

// On Windows the console's closing waits for this before the process is ended; elsewhere nothing.
void StopHandled();

#ifdef _WIN32
// What the console's control handler that InstallStopHandlers registers does with `event`
// (CTRL_C_EVENT, CTRL_CLOSE_EVENT, ...): true when it was a request to stop. Here so that the
// tests can hand it events: under wine a program without a console is sent none.
bool OnConsoleEvent(unsigned long event);
#endif

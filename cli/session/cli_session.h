#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "board/driver_channel.h"
#include "cli/options/cli_options.h"
#include "cli/output/exit_status.h"
#include "cli/output/production_log.h"
#include "sim/engine/board_clock.h"

// Where a session writes: the texts of the two boxes, the messages and notes, and the trace.
struct SessionStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool outIsTerminal = false;     // the progress bar in place of a line per block
    std::ostream* trace = nullptr;  // the trace file, opened; null for none
    std::string traceName;          // its name, for the message when it cannot be written
    ProductionLog* log = nullptr;   // --log's file, opened; null for none
    std::string logName;
    std::string boardKey;     // the board's, for the log; empty when not known
    std::string boardSerial;  // likewise
};

// One run of averlin-cli on an opened channel: the window loads (opens and configures the board),
// the commands run in order, and the board is closed as the window's close box does. Returns the
// exit status; the fatal path (a refused firmware request, a missing board) returns here too,
// after the board command has closed the board, with status 2. A trace or standard output that
// could not be written whole is reported on the error stream and turns success into status 6.
// `stop` (when given) is the value a request to stop sets (see stop_signals.h): from then on
// every transfer is refused unsent, the messages that follow from that are not shown, the board
// is switched off and closed, and the session ends with that value as its status and a line
// saying that the chip may be partly programmed. A stop that refused no transfer (it came after
// the last one, while a dump's file was written or the board was being closed) changes no
// status: a line says when it came.
// With a log, each command that ran gets its line when the session ends, the last one with the
// session's status (a stop's among them); a board that could not be opened gets one line for the
// first command. A log that could not be written whole is reported as the trace is.
// `openFailureReport` tells why the board could not be opened (the real board), or is empty.
// `clock` is the clocked virtual board's: the host reports its pauses and waits to it, and each
// command's modelled figures go to the error stream.
ExitStatus RunSession(const CliOptions& options, DriverChannel& channel,
                      const SessionStreams& streams,
                      const std::function<std::string()>& openFailureReport = {},
                      BoardClock* clock = nullptr, const std::atomic<int>* stop = nullptr);

// The line for a board whose firmware has no fast mode (`version` 0) or another version than
// this program's, with --fast.
std::string NoFastModeLine(std::int32_t version);

// The line for a run that a request to stop ended, e.g. "stopped by SIGINT: ...".
std::string StoppedNote(std::string_view cause);
// The line for a request to stop that came once every transfer of the run had been made: the
// run was not cut short, so its status is the commands' own.
std::string LateStopNote(std::string_view cause);

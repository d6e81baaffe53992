#pragma once

// averlin-cli doctor: a new board checked step by step before anything is programmed. Each step
// prints one line (its number, its name, ok, FAIL or skip, and what it saw) and, when it fails,
// a line of what to check. The steps:
//   1 USB        the board found (IDs, speed, driver) and opened; on Linux the udev rule
//   2 firmware   its version and what it offers
//   3 data path  a bulk packet through EP2 back on EP6 (Averlin's firmware only)
//   4 port A     the start-up requests, and the supply and XRES levels read back as written
//   5 target     the data line with the chip held in reset, then the chip's first handshake
//   6 GET ID     the window's GET ID, its ID against --expect-id
//   7 timing     50 sends and how many were done at the first poll

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/doctor_board.h"
#include "board/driver_channel.h"
#include "board/usb_board_description.h"
#include "cli/output/exit_status.h"
#include "sim/engine/board_clock.h"

// The command-line word.
inline constexpr std::string_view kDoctorWord = "doctor";

struct DoctorOptions {
    std::optional<std::uint8_t> expectId;  // --expect-id
    std::string reportFile;                // --report; empty: none
    // The bcdDevice of the firmware built into this program; nothing when none is.
    std::optional<std::uint16_t> builtInFirmware;
};

// One step's line, as doctor printed it.
struct DoctorStep {
    enum class Result { kOk, kFail, kSkip };
    int number = 0;
    std::string_view name;
    Result result = Result::kSkip;
    std::string saw;
    std::string check;  // what to check, for a failure
    ExitStatus status = ExitStatus::kSuccess;
};

// What a run found, for the report.
struct DoctorFindings {
    std::vector<DoctorStep> steps;
    std::optional<UsbBoardDescription> description;  // as read after the open, else before
    std::string getIdTrace;  // the trace of step 6's GET ID, one transfer a line
};

// Runs the seven steps on the board, each line on `out` as it ends (message boxes on `err`).
// Returns the status of the first step that failed, or success. Once `stop` (when given; see
// stop_signals.h) is set, every transfer is refused unsent, the board is switched off and
// closed, the steps left say they were stopped, and the status is the stop's value. `clock`: the
// clocked virtual board's, whose time the pauses then spend; null elsewhere.
ExitStatus RunDoctor(const DoctorOptions& options, DoctorBoard& board, std::FILE* out,
                     std::FILE* err, DoctorFindings& findings,
                     const std::atomic<int>* stop = nullptr, BoardClock* clock = nullptr);

// The step's line(s) as doctor prints them: "N name  result  saw", then "  check: ..." for a
// failure.
std::string DoctorLine(const DoctorStep& step);

// The text of the doctor word in --help.
inline constexpr std::string_view kDoctorHelp =
    "  doctor [--report FILE]\n"
    "                     check a new board step by step: USB, firmware, data path, port A,\n"
    "                     target, GET ID (against --expect-id), timing; exit status of the\n"
    "                     first failing step; --report writes a plain text bundle for a bug\n"
    "                     report into the new file FILE\n";

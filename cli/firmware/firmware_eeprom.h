#pragma once

// averlin-cli firmware eeprom-write [--serial TEXT] and firmware eeprom-read FILE: the board's
// boot EEPROM through the firmware that runs on it (board/fx2/fx2_eeprom.h). Each sub-word has a
// check of its arguments, made before any board is opened (empty when they fit, otherwise what
// is wrong), and a run on the opened board's channel that writes its result on `out` and its
// failure on `err`.

#include <cstdio>
#include <span>
#include <string>

#include "board/driver_channel.h"
#include "cli/output/exit_status.h"

// Nothing, or --serial TEXT (also --serial=TEXT) with TEXT fitting the image's slot.
std::string CheckEepromWriteArguments(std::span<const std::string> arguments);
// The built-in .iic, with the serial given, written, read back and compared; byte 0 last.
ExitStatus RunEepromWrite(std::span<const std::string> arguments, DriverChannel& channel,
                          DeviceHandle handle, std::FILE* out, std::FILE* err);

// One FILE, not an option. Looks at the words only: whether FILE may be made is known only when
// the command runs (EepromReadFileFault).
std::string CheckEepromReadArguments(std::span<const std::string> arguments);
// Whether the FILE of checked arguments can be made: empty when it does not exist yet and its
// folder takes a new file, otherwise what is wrong. Made when the command runs, before the board
// is opened.
std::string EepromReadFileFault(std::span<const std::string> arguments);
// The whole EEPROM read; FILE gets the C2 image it holds, or all 16 KB when it holds none. FILE
// is made as every file of averlin-cli (cli/output/new_file.h).
ExitStatus RunEepromRead(std::span<const std::string> arguments, DriverChannel& channel,
                         DeviceHandle handle, std::FILE* out, std::FILE* err);

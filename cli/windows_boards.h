#pragma once

// The boards on Windows as averlin-cli lists them and reports them when none opens, on the
// call tables of both drivers (the real calls in the program, stand-ins in its tests).

#include <string>
#include <vector>

#include "board/winusb/windows_board_channel.h"
#include "cli/board_listing.h"

// Those that the EZ-USB driver opens ("Ezusb-N"), then those bound to WinUSB ("WinUSB-N"); each
// one's key and place is the name that opens exactly that board on WindowsBoardChannel. What a
// driver does not tell is unknown.
std::vector<BoardListing> ListWindowsBoards(const Win32DeviceCalls& ezusbCalls,
                                            const WinUsbCalls& winUsbCalls);

// What each driver asked found, when neither had the board: both drivers' reasons when the
// EZ-USB driver was asked, WinUSB's alone otherwise.
std::string WindowsFailureReport(const WindowsBoardChannel& channel, bool askedEzusb);

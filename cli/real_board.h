#pragma once

#include <memory>
#include <string>

#include "board/driver_channel.h"

// The channel to the real programmer board on this platform, and what to tell the user when it
// could not be opened.
class RealBoard {
public:
    RealBoard();
    ~RealBoard();
    RealBoard(const RealBoard&) = delete;
    RealBoard& operator=(const RealBoard&) = delete;

    DriverChannel& Channel();
    // Why the last open failed and what helps, one or more lines; empty when nothing is known.
    std::string OpenFailureReport() const;

private:
    struct Backend;
    std::unique_ptr<Backend> backend_;
};

#pragma once

#include <cstdint>

// How a front end learns which block a command that goes block by block is at (PROG., VERIFY),
// without reading it out of the status text. The calls come in the order BlocksBegin,
// BlockBegins for each block worked on, BlocksEnd; a command that stops before its blocks (a
// time-out in its first steps, a file not accepted) makes none of them. The calls come between
// the command's transfers; the window allocates nothing for them.
class BlockProgress {
public:
    virtual ~BlockProgress() = default;

    // The command is about to work on its blocks; what it shows from here on belongs to them.
    virtual void BlocksBegin() = 0;
    // Block `block` (0 to 255) is next; it is shown and worked on after this call.
    virtual void BlockBegins(std::uint32_t block) = 0;
    // The command is done with its blocks: all of them, or it stopped at the last one begun.
    // Called before the command shows its result ("DONE", "V-OK", a difference).
    virtual void BlocksEnd() = 0;
};

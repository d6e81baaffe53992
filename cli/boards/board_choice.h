#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/virtual_board_settings.h"

// Which boards a run of averlin-cli is for: one named by its key, all of them, or the only one
// there is; and, on the virtual side, how many boards there are and each one's own settings.

inline constexpr std::string_view kBoardOptionsHelp =
    "  --board KEY        run on the board of that key (averlin-cli list shows the keys); with\n"
    "                     more than one board present and neither --board nor --all, nothing\n"
    "                     runs\n"
    "  --all              run the commands on every board at once, each in its own thread:\n"
    "                     each line is led by the board's key, a table of the results follows,\n"
    "                     and the exit status is the largest of the boards'; {key} in the\n"
    "                     names of --trace and dump stands for the board's key\n";

inline constexpr std::string_view kSimBoardsHelp =
    "  --sim-boards N     N virtual boards (keys sim-1 to sim-N), each with its own chip\n"
    "  --sim-board K      the --sim-... options that follow are board K's alone (K from 1 or\n"
    "                     its key); those before the first --sim-board are every board's\n";

// The key of the n-th virtual board, from 1: "sim-1".
std::string VirtualBoardKey(std::uint32_t n);

// What stands for the board's key in the names of the trace and of dump's files.
inline constexpr std::string_view kKeyPlaceholder = "{key}";

// `pattern` with every {key} replaced by `key`.
std::string WithBoardKey(std::string_view pattern, std::string_view key);

struct BoardChoiceOptions {
    std::string key;   // --board; empty: none named
    bool all = false;  // --all
    std::uint32_t simBoards = 1;
    // Board n's own settings at [n - 1], every one of the boards (filled when the parse ends).
    std::vector<VirtualBoardSettings> simBoardSettings;
};

namespace CLI {
class App;
}

// Reads --board, --all, --sim-boards and --sim-board into `choice` as they are parsed.
// `settings` is what the --sim-... options write into: --sim-board K saves it as the settings it
// was writing (every board's, or the board named before) and puts board K's in its place, which
// start as every board's. Finish() saves the last and leaves every board's settings in
// `settings`. Sets `simGiven` for the --sim-... ones.
class BoardChoiceParser {
public:
    BoardChoiceParser(CLI::App& app, BoardChoiceOptions& choice, VirtualBoardSettings& settings,
                      bool& simGiven);
    // An empty text, or what is wrong (a --sim-board past --sim-boards).
    std::string Finish();

private:
    void Edit(std::uint32_t board);

    BoardChoiceOptions& choice_;
    VirtualBoardSettings& settings_;
    std::uint32_t editing_ = 0;  // 0: every board's
    VirtualBoardSettings common_;
    std::map<std::uint32_t, VirtualBoardSettings> own_;
};

// The boards a run is for, from the keys of those present, or what is wrong with the choice.
struct ChosenBoards {
    std::vector<std::string> keys;
    std::string error;  // a usage error; keys is empty then
};
// --board KEY: that one (an unknown key is an error naming the keys present); --all: every one;
// neither: the only one, none when none is present (the open then says what is missing), and an
// error naming the keys when there are several.
ChosenBoards ChooseBoards(const BoardChoiceOptions& choice,
                          const std::vector<std::string>& present);

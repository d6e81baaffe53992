#include "cli/boards/board_choice.h"

#include <CLI/CLI.hpp>

#include <optional>

#include "sim/options/board_options.h"
#include "text/hex_text.h"

namespace {

constexpr std::string_view kVirtualKeyPrefix = "sim-";
constexpr std::size_t kBoardCountDigits = 3;
constexpr std::uint32_t kMaxSimBoards = 64;

std::optional<std::uint32_t> BoardNumber(std::string_view text) {
    if (text.starts_with(kVirtualKeyPrefix)) {
        text.remove_prefix(kVirtualKeyPrefix.size());
    }
    const std::optional<std::uint32_t> n = ParseDecimalDigits(text, kBoardCountDigits);
    if (!n || *n == 0 || *n > kMaxSimBoards) {
        return std::nullopt;
    }
    return n;
}

std::string KeyList(const std::vector<std::string>& keys) {
    std::string list;
    for (const std::string& key : keys) {
        list += (list.empty() ? "" : ", ") + key;
    }
    return list;
}

}  // namespace

std::string VirtualBoardKey(std::uint32_t n) {
    return std::string(kVirtualKeyPrefix) + std::to_string(n);
}

std::string WithBoardKey(std::string_view pattern, std::string_view key) {
    std::string text;
    for (std::size_t at = 0;;) {
        const std::size_t found = pattern.find(kKeyPlaceholder, at);
        text += pattern.substr(at, found - at);
        if (found == std::string_view::npos) {
            return text;
        }
        text += key;
        at = found + kKeyPlaceholder.size();
    }
}

BoardChoiceParser::BoardChoiceParser(CLI::App& app, BoardChoiceOptions& choice,
                                     VirtualBoardSettings& settings, bool& simGiven)
    : choice_(choice), settings_(settings) {
    app.add_option_function<std::string>("--board",
                                         [&app, &choice](const std::string& key) {
                                             RefuseAfterUnknown(app);
                                             if (key.empty()) {
                                                 throw CLI::ValidationError("--board needs a key");
                                             }
                                             choice.key = key;
                                         })
        ->trigger_on_parse();
    app.add_flag_callback("--all",
                          [&app, &choice] {
                              RefuseAfterUnknown(app);
                              choice.all = true;
                          })
        ->trigger_on_parse();
    app.add_option_function<std::string>(
           "--sim-boards",
           [&app, &choice, &simGiven](const std::string& text) {
               RefuseAfterUnknown(app);
               simGiven = true;
               const std::optional<std::uint32_t> n = ParseDecimalDigits(text, kBoardCountDigits);
               if (!n || *n == 0 || *n > kMaxSimBoards) {
                   throw CLI::ValidationError("--sim-boards wants a count from 1 to " +
                                              std::to_string(kMaxSimBoards) + ", not '" + text +
                                              "'");
               }
               choice.simBoards = *n;
           })
        ->trigger_on_parse();
    app.add_option_function<std::string>("--sim-board",
                                         [this, &app, &simGiven](const std::string& text) {
                                             RefuseAfterUnknown(app);
                                             simGiven = true;
                                             const std::optional<std::uint32_t> n =
                                                 BoardNumber(text);
                                             if (!n) {
                                                 throw CLI::ValidationError(
                                                     "--sim-board wants a board number from 1 "
                                                     "or its key sim-N, not '" +
                                                     text + "'");
                                             }
                                             Edit(*n);
                                         })
        ->trigger_on_parse();
}

void BoardChoiceParser::Edit(std::uint32_t board) {
    if (editing_ == 0) {
        common_ = settings_;
    } else {
        own_[editing_] = settings_;
    }
    editing_ = board;
    if (board != 0) {
        const auto own = own_.find(board);
        settings_ = own != own_.end() ? own->second : common_;
    } else {
        settings_ = common_;
    }
}

std::string BoardChoiceParser::Finish() {
    Edit(0);
    choice_.simBoardSettings.assign(choice_.simBoards, common_);
    for (const auto& [board, settings] : own_) {
        if (board > choice_.simBoards) {
            return "--sim-board " + std::to_string(board) + ": there are only " +
                   std::to_string(choice_.simBoards) + " virtual boards (--sim-boards N)";
        }
        choice_.simBoardSettings[board - 1] = settings;
    }
    return {};
}

ChosenBoards ChooseBoards(const BoardChoiceOptions& choice,
                          const std::vector<std::string>& present) {
    if (!choice.key.empty()) {
        for (const std::string& key : present) {
            if (key == choice.key) {
                return {{key}, {}};
            }
        }
        return {{},
                "--board " + choice.key + ": no board of that key is present" +
                    (present.empty() ? std::string(" (no board was found)")
                                     : " (the keys: " + KeyList(present) + ")")};
    }
    if (choice.all || present.size() <= 1) {
        return {present, {}};
    }
    return {{},
            "more than one board is present (" + KeyList(present) +
                "): name one with --board KEY, or run on every one with --all"};
}

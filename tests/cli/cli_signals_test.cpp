// averlin-cli stopped by SIGINT, SIGTERM or SIGHUP in the middle of PROG.: the run ends at the
// next transfer with the board switched off and closed once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;

namespace {

struct SignalCase {
    const char* name;
    int signal;
    int status;
};

class StopSignal : public CliTest, public testing::WithParamInterface<SignalCase> {};

// A signal in the middle of PROG.: the run ends at the next transfer boundary. Nothing more is
// sent after it but the power-off level of port 0, the board is closed once, and instead of the
// fatal path's box the program says that the chip may be partly programmed.
TEST_P(StopSignal, EndsTheRunCleanlyAtTheNextTransfer) {
    std::vector<std::string> args{"--sim", "--trace", path("t.trace")};
    for (int i = 0; i < 20; ++i) {  // long enough to be caught in the middle
        args.insert(args.end(), {"prog", hexFile(), "verify", hexFile()});
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv = Argv(args);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait until PROG. is well under way (bounded, so that a hang fails the test).
    for (int i = 0; i < 6000 && Lines(ReadWholeFile(path("t.trace"))).size() < 5000; ++i) {
        usleep(10000);
    }
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), GetParam().status);
    const std::string err = ReadWholeFile(path("err"));
    EXPECT_THAT(err, HasSubstr(std::string("stopped by ") + GetParam().name));
    EXPECT_THAT(err, HasSubstr("the chip may be partly programmed"));
    EXPECT_THAT(err, testing::Not(HasSubstr(messages::kBoardCaption)));
    EXPECT_THAT(err, testing::Not(HasSubstr(messages::kAppCaption)));
    const std::vector<std::string> trace = Lines(ReadWholeFile(path("t.trace")));
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.back(), "close");
    EXPECT_EQ(trace[trace.size() - 2], "ctrl in req=02 val=0008 idx=0000 len=2 -> ok 08 00");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "close"), 1);
    // A refused transfer was never sent, so none shows on the trace.
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& l) { return l.ends_with("-> fail"); }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Cli, StopSignal,
                         testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                         SignalCase{"SIGTERM", SIGTERM, 143},
                                         SignalCase{"SIGHUP", SIGHUP, 129}),
                         [](const testing::TestParamInfo<SignalCase>& p) { return p.param.name; });

}  // namespace

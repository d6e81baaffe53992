// No file is lost: the trace never written onto a file of the run, a dump never over an existing
// file, and a trace or standard output that cannot be written reported while the run goes on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

TEST_F(CliTest, DumpRefusesAnExistingFileBeforeTouchingTheBoard) {
    WriteWholeFile(path("old.hex"), "keep me");
    const CliRun run = Run({"--sim", "--trace", path("t.trace"), "id", "dump", path("old.hex")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("exists already"));
    EXPECT_EQ(ReadWholeFile(path("old.hex")), "keep me");
    EXPECT_THAT(run.out, IsEmpty());  // not even id ran
    EXPECT_TRUE(ReadWholeFile(path("t.trace")).empty());
}

// The trace is never written onto a file the run reads or makes: an existing file matched by its
// identity (another name, a hard link), the dump's file by its path.
TEST_F(CliTest, TraceIsNeverWrittenOntoAFileOfTheRun) {
    WriteWholeFile(path("chip.bin"), "chip");
    std::filesystem::create_hard_link(hexFile(), path("linked.hex"));
    std::filesystem::create_directories(dir_ / "sub");
    struct Case {
        std::vector<std::string> args;
        const char* complaint;
    };
    const std::vector<Case> cases{
        {{"--trace", hexFile(), "--sim", "prog", hexFile()}, "is the file of prog"},
        {{"--trace", path("linked.hex"), "--sim", "verify", hexFile()}, "is the file of verify"},
        {{"--trace", path("sub/../program.hex"), "--sim", "id", "prog", hexFile()}, "of prog"},
        {{"--trace", path("chip.bin"), "--sim", "--sim-flash", path("chip.bin"), "id"},
         "is the --sim-flash file"},
        {{"--trace", path("sub/../new.hex"), "--sim", "dump", path("new.hex")}, "of dump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr(c.complaint));
        EXPECT_THAT(run.out, IsEmpty());
    }
    EXPECT_EQ(ReadWholeFile(hexFile()), fixture_.text);
    EXPECT_EQ(ReadWholeFile(path("chip.bin")), "chip");
    EXPECT_FALSE(std::filesystem::exists(path("new.hex")));
}

// A run that dumps twice to one file: the first dump makes it, the second finds it there and
// refuses, and the file keeps the first dump's bytes although the chip changed in between.
TEST_F(CliTest, SecondDumpToOneFileIsRefusedAndTheFirstKept) {
    WriteWholeFile(path("chip.bin"), Raw(fixture_.image));
    const CliRun run = Run({"--sim", "--quiet", "--sim-flash", path("chip.bin"), "dump",
                            path("dump.hex"), "erase", "dump", path("dump.hex")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("dump.hex exists already; it is not overwritten"));
    EXPECT_EQ(LoadWithProductLoader(path("dump.hex")), fixture_.image);
    // No temporary file of the dumps is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr(".tmp")));
    }
}

TEST_F(CliTest, DumpIntoAFolderThatCannotTakeItIsRefusedBeforeTheBoard) {
    const CliRun run =
        Run({"--sim", "--trace", path("t.trace"), "id", "dump", path("no-such-folder/d.hex")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("dump: no new file can be made there"));
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(ReadWholeFile(path("t.trace")), "");
}

// A trace that cannot be written (a full disk) is reported; the run itself goes on as it would.
TEST_F(CliTest, TraceWriteErrorIsReportedAndTheRunGoesOn) {
    const CliRun good = Run({"--sim", "id"});
    const CliRun run = Run({"--sim", "--trace", "/dev/full", "id"});
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.out, good.out);
    EXPECT_THAT(run.err, HasSubstr("the trace file /dev/full could not be written whole"));
}

// Standard output into a pipe nobody reads: no SIGPIPE ends the run; the write error is reported
// and the commands run to their end (the trace ends with the close of a whole run).
TEST_F(CliTest, ClosedPipeOnStandardOutputIsReportedNotFatal) {
    const CliRun good = Run({"--sim", "--trace", path("good.trace"), "prog", hexFile()});
    ASSERT_EQ(good.status, 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> args{"--sim", "--trace", path("t.trace"), "prog", hexFile()};
    std::vector<char*> argv = Argv(args);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 6);
    EXPECT_THAT(ReadWholeFile(path("err")), HasSubstr("standard output could not be written"));
    EXPECT_EQ(ReadWholeFile(path("t.trace")), ReadWholeFile(path("good.trace")));
}

}  // namespace

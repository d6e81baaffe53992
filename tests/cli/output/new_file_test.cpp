// Writing a new file: linked into place only when the name is free, on every platform (the
// Windows build runs this under wine, where the move without replace does the work).
#include "cli/output/new_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class NewFile : public testing::Test {
protected:
    NewFile() {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("averlin-new-file-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    ~NewFile() override { fs::remove_all(dir_); }

    // Only the files named, no temporary left behind.
    std::size_t Entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
};

TEST_F(NewFile, MakesTheFileWholeAndNeverReplacesOne) {
    const fs::path file = dir_ / "dump.hex";
    std::string error;
    ASSERT_TRUE(WriteNewFile(file, "first\r\n", error)) << error;
    EXPECT_EQ(Read(file), "first\r\n");
    EXPECT_FALSE(WriteNewFile(file, "second\r\n", error));
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    EXPECT_EQ(Read(file), "first\r\n");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(NewFile, NamesWithJapaneseCharacters) {
    const fs::path file = dir_ / fs::path(u8"ダンプ.hex");
    std::string error;
    ASSERT_TRUE(WriteNewFile(file, "x", error)) << error;
    EXPECT_EQ(Read(file), "x");
    EXPECT_FALSE(WriteNewFile(file, "y", error));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(NewFile, AFolderThatCannotTakeOneIsToldBeforehand) {
    std::string error;
    EXPECT_TRUE(CanMakeFileBeside(dir_ / "dump.hex", error)) << error;
    EXPECT_EQ(Entries(), 0u);  // the trial file is gone again
    EXPECT_FALSE(CanMakeFileBeside(dir_ / "missing" / "dump.hex", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(WriteNewFile(dir_ / "missing" / "dump.hex", "x", error));
}

// The calls WriteNewFile makes, as the file system saw them; one call may be made to fail.
struct Recorder {
    static inline std::vector<std::string> calls;
    static inline std::string failing;  // the call that fails: "write", "sync", "close", "link"
    static inline NewFileCalls real{};

    static int OpenNew(const fs::path& path) {
        const int fd = real.openNew(path);
        calls.push_back("open " + std::to_string(fd));
        return fd;
    }
    static long long Write(int fd, const char* data, std::size_t size) {
        calls.push_back("write " + std::to_string(fd));
        return failing == "write" ? -1 : real.write(fd, data, size);
    }
    static bool Sync(int fd) {
        calls.push_back("sync " + std::to_string(fd));
        return failing != "sync" && real.sync(fd);
    }
    static bool Close(int fd) {
        calls.push_back("close " + std::to_string(fd));
        return real.close(fd) && failing != "close";
    }
    static bool Link(const fs::path& temporary, const fs::path& path) {
        // What the name will hold once it has it: every byte written is on the disk already.
        calls.push_back("link " + Read(temporary));
        if (failing == "link") {
            errno = EIO;
            return false;
        }
        return real.linkIntoPlace(temporary, path);
    }
};

class NewFileCallsSeen : public NewFile {
protected:
    NewFileCallsSeen() {
        Recorder::real = NewFileSystem();
        Recorder::calls.clear();
        Recorder::failing.clear();
        NewFileSystem() = {Recorder::OpenNew, Recorder::Write, Recorder::Sync, Recorder::Close,
                           Recorder::Link};
    }
    ~NewFileCallsSeen() override { NewFileSystem() = Recorder::real; }
};

// The data reaches the disk (sync) before the file is closed and has its name, so that a crash
// right after the link never leaves the name on a file whose data was lost.
TEST_F(NewFileCallsSeen, SyncsTheDataBeforeTheFileHasItsName) {
    std::string error;
    ASSERT_TRUE(WriteNewFile(dir_ / "dump.hex", "records\r\n", error)) << error;
    ASSERT_FALSE(Recorder::calls.empty());
    const std::string fd = Recorder::calls.front().substr(5);
    EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"open " + fd, "write " + fd, "sync " + fd,
                                                         "close " + fd, "link records\r\n"}));
    EXPECT_EQ(Read(dir_ / "dump.hex"), "records\r\n");
}

class NewFileCallFails : public NewFileCallsSeen,
                         public testing::WithParamInterface<const char*> {};

// A call that fails on the way leaves no file at all, under either name, and says so.
TEST_P(NewFileCallFails, LeavesNoFile) {
    Recorder::failing = GetParam();
    std::string error;
    EXPECT_FALSE(WriteNewFile(dir_ / "dump.hex", "records\r\n", error));
    EXPECT_NE(error.find("dump.hex"), std::string::npos) << error;
    EXPECT_EQ(Entries(), 0u);
    const bool linked = std::any_of(Recorder::calls.begin(), Recorder::calls.end(),
                                    [](const std::string& c) { return c.starts_with("link"); });
    EXPECT_EQ(linked, Recorder::failing == "link") << "a file that was not synced got its name";
}

INSTANTIATE_TEST_SUITE_P(NewFile, NewFileCallFails,
                         testing::Values("write", "sync", "close", "link"),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace

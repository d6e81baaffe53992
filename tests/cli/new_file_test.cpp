// Writing a new file: linked into place only when the name is free, on every platform (the
// Windows build runs this under wine, where the move without replace does the work).
#include "cli/new_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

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

}  // namespace

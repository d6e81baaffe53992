// The English line under each of averlin-cli's messages, by the user's locale, and the users'
// table of messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;

namespace {

// Sets LC_ALL for the children of one test; the tests' locale again afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) { setenv("LC_ALL", name, 1); }
    ~ScopedLocale() { setenv("LC_ALL", "C.UTF-8", 1); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
};

// The English line follows each message, --quiet or not, and only where the user's language is
// not Japanese; LANG counts where LC_ALL is not set.
TEST_F(CliTest, EveryMessageHasAnEnglishLineUnlessTheLocaleIsJapanese) {
    ASSERT_TRUE(kEnglishLocale);
    const std::string board =
        std::string(messages::kAppCaption) + ": " + std::string(messages::kBoardNotFound) + "\n";
    EXPECT_EQ(Run({"--sim", "--sim-no-board", "id"}).err,
              board + "  (The Averlin board cannot be found.)\n");
    EXPECT_EQ(Run({"--sim", "--sim-no-board", "--quiet", "id"}).err,
              board + "  (The Averlin board cannot be found.)\n");
    {
        const ScopedLocale japanese("ja_JP.UTF-8");
        EXPECT_EQ(Run({"--sim", "--sim-no-board", "--quiet", "id"}).err, board);
    }
    {
        const ScopedLocale none("");
        setenv("LANG", "ja_JP.UTF-8", 1);
        const CliRun run = Run({"--sim", "--sim-no-board", "id"});
        unsetenv("LANG");
        EXPECT_EQ(run.err, board);
    }
    for (const messages::Meaning& meaning : messages::kMeanings) {
        SCOPED_TRACE(meaning.text);
        EXPECT_FALSE(meaning.english.empty());
        EXPECT_EQ(messages::EnglishMeaning(std::string(meaning.text) + "\r\n/tmp/x.hex"),
                  meaning.english);
    }
    EXPECT_EQ(messages::EnglishMeaning("ChipID = 0A"), "");
}

// The users' table of messages has a row for every message, with the meaning printed here.
TEST(CliMessagesPageTest, TheTableOfMessagesHasEveryMessageWithItsEnglishMeaning) {
    const std::string page = ReadWholeFile(AVERLIN_SOURCE_DIR "/docs/user/messages.md");
    for (const messages::Meaning& meaning : messages::kMeanings) {
        EXPECT_THAT(page, HasSubstr("\n| " + std::string(meaning.text)));
        EXPECT_THAT(page, HasSubstr(" | " + std::string(meaning.english) + " | "));
    }
}

}  // namespace

// Several boards' lines into one stream at once: every line arrives whole, led by its board's key.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/boards/board_lines.h"
#include "support/stream_text.h"

namespace {

// Board b's key. (Built by appending: "k" + std::to_string(b) trips g++ 12's -Wrestrict.)
std::string KeyOf(int board) {
    std::string key = "k";
    key += std::to_string(board);
    return key;
}

// Board b's line i, of a length that varies so that the pipe's reads end inside lines.
std::string LineOf(int board, int i) {
    return "board " + std::to_string(board) + " line " + std::to_string(i) + " " +
           std::string(static_cast<std::size_t>((i * 37 + board) % 300), 'x');
}

TEST(BoardLinesTest, LinesOfBoardsWritingAtOnceArriveWholeAndInTheirOrder) {
    constexpr int kBoards = 6;
    constexpr int kLines = 2000;
    std::FILE* sink = TemporaryStream();
    ASSERT_NE(sink, nullptr);
    std::vector<std::unique_ptr<BoardLines>> boards;
    for (int b = 0; b < kBoards; ++b) {
        boards.push_back(std::make_unique<BoardLines>(sink, KeyOf(b)));
        ASSERT_FALSE(boards.back()->Failed());
        boards.back()->Start();
    }
    std::vector<std::thread> writers;
    for (int b = 0; b < kBoards; ++b) {
        writers.emplace_back([&, b] {
            BoardLines& lines = *boards[static_cast<std::size_t>(b)];
            for (int i = 0; i < kLines; ++i) {
                // A line in two writes, the line end alone in the second, now and then.
                const std::string line = LineOf(b, i);
                std::fputs(line.c_str(), lines.Writer());
                std::fputs("\n", lines.Writer());
                if (i % 97 == 0) {
                    std::fflush(lines.Writer());
                }
            }
            std::fputs("last without an end", lines.Writer());
            lines.Close();
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (const auto& board : boards) {
        EXPECT_FALSE(board->Failed());
    }

    std::map<std::string, std::vector<std::string>> byKey;
    const std::string text = StreamText(sink);
    std::fclose(sink);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        byKey[line.substr(0, colon)].push_back(line.substr(colon + 2));
    }
    ASSERT_EQ(byKey.size(), static_cast<std::size_t>(kBoards));
    for (int b = 0; b < kBoards; ++b) {
        const std::vector<std::string>& lines = byKey[KeyOf(b)];
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines + 1)) << "board " << b;
        for (int i = 0; i < kLines; ++i) {
            ASSERT_EQ(lines[static_cast<std::size_t>(i)], LineOf(b, i)) << "board " << b;
        }
        EXPECT_EQ(lines.back(), "last without an end");
    }
}

// The lines written before the thread that writes them out starts wait in the pipe; a stream
// closed without a start still writes them out.
TEST(BoardLinesTest, LinesWrittenBeforeTheStartWaitInThePipe) {
    std::FILE* sink = TemporaryStream();
    ASSERT_NE(sink, nullptr);
    BoardLines started(sink, "k1");
    BoardLines neverStarted(sink, "k2");
    ASSERT_FALSE(started.Failed());
    std::fputs("first\n", started.Writer());
    std::fflush(started.Writer());
    std::fputs("alone", neverStarted.Writer());
    EXPECT_EQ(StreamText(sink), "") << "written out before the start";
    started.Start();
    std::fputs("second\n", started.Writer());
    started.Close();
    EXPECT_EQ(StreamText(sink), "k1: first\nk1: second\n");
    neverStarted.Close();
    EXPECT_EQ(StreamText(sink), "k1: first\nk1: second\nk2: alone\n");
    EXPECT_FALSE(started.Failed());
    EXPECT_FALSE(neverStarted.Failed());
    std::fclose(sink);
}

}  // namespace

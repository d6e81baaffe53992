// The USB trace of start-up and one GET ID against a golden trace written apart from the code
// under test: tests/ui/data/get_id.trace, made by make_get_id_trace.py beside it from the vectors'
// bit strings and the order of the requests, written out by hand.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/tracing_channel.h"
#include "ui/window_rig.h"

namespace {

// What the host decided in each line: the board's answers (" -> ..." on) are dropped. A run of
// polls of the completion flag is one poll here, since how many it takes is the board's answer.
std::vector<std::string> HostDecisions(std::istream& trace) {
    const std::string poll = "ctrl in req=03 val=0000 idx=0005 len=2";
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(trace, line)) {
        if (const auto arrow = line.find(" -> "); arrow != std::string::npos) {
            line.resize(arrow);
        }
        if (line.empty() || (line == poll && !lines.empty() && lines.back() == poll)) {
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(GetIdTraceTest, StartUpAndGetIdSendExactlyTheGoldenTransfers) {
    std::ifstream golden(std::string(AVERLIN_SOURCE_DIR) + "/tests/ui/data/get_id.trace");
    ASSERT_TRUE(golden) << "tests/ui/data/get_id.trace is missing";
    const std::vector<std::string> expected = HostDecisions(golden);
    ASSERT_EQ(expected.size(), 72u);

    const auto board = MakeBoardUnderTest({});
    SimChannel sim(*board);
    std::ostringstream trace;
    TracingChannel channel(sim, trace);
    EventLog unused;
    LoggingHost host(unused);
    FakeView view;
    FakePanel panel(unused);
    MainWindow window(channel, host, view, panel);
    window.Load();
    window.Command_GetID_Click();
    ASSERT_EQ(panel.status, "ID:0A");  // the board did answer as a chip would

    std::istringstream recorded(trace.str());
    EXPECT_THAT(HostDecisions(recorded), testing::ElementsAreArray(expected));
}

}  // namespace

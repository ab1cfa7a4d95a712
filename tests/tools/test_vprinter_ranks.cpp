// The virtual printer's scripted status can carry the ranks of status
// block 32, which the host keeps for the colour engine.
#include <gtest/gtest.h>

#include "host/status_query.h"
#include "tools/vprinter/status_server.h"

namespace {

TEST(VirtualPrinterRanks, ScriptLinesCarryBlock32)
{
    std::vector<vprinter::ScriptedState> states;
    std::string error;
    ASSERT_TRUE(vprinter::ParseStatusScript("block 00 00 1 2 3 4 5 6 7 8 ranks=50,51,52\n"
                                            "block 00 00 1 2 3 4 5 6 7 8 VP00000002 ranks=7\n",
                                            states, error))
        << error;
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].ranks, (std::vector<uint8_t>{50, 51, 52}));
    EXPECT_EQ(states[1].serial, "VP00000002");
    EXPECT_EQ(states[1].ranks, (std::vector<uint8_t>{7}));
    // Field 32 of the reply: its length is the rank count + 1, the ranks
    // follow one byte in.
    const std::vector<uint8_t> reply = vprinter::StatusReplyOf(states[0]);
    const uint8_t field[] = {vbhost::kFieldPrinterBlock, 4, 0, 50, 51, 52};
    EXPECT_NE(std::search(reply.begin(), reply.end(), std::begin(field), std::end(field)), reply.end());
    for (const char* bad : {"text 00 00 1 2 3 4 5 6 7 8 ranks=1", "block 00 00 1 2 3 4 5 6 7 8 ranks=",
                            "block 00 00 1 2 3 4 5 6 7 8 ranks=1,256", "block 00 00 1 2 3 4 5 6 7 8 ranks=1,,2"}) {
        EXPECT_FALSE(vprinter::ParseStatusScript(bad, states, error)) << bad;
    }
}

}  // namespace

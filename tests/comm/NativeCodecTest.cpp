/*
 * Checks the pure helpers of the native protocol with fixed inputs and no I/O: the checksum byte,
 * the rules that decide when a received buffer is a complete answer, and how commands are framed
 * and split off a buffer.
 */
#include "comm/NativeCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(SomaVerif, LowByteOfTheSum) {
    EXPECT_EQ(static_cast<quint8>(qv::SomaVerif(QByteArray())), 0);
    EXPECT_EQ(static_cast<quint8>(qv::SomaVerif("A")), 65);
    // 0xFF + 0x02 = 0x101, whose low byte is 1.
    EXPECT_EQ(static_cast<quint8>(qv::SomaVerif(QByteArray("\xFF\x02", 2))), 1);
    EXPECT_EQ(static_cast<quint8>(qv::SomaVerif("PNS")), (80 + 78 + 83) & 0xFF);
}

TEST(NativeAnswer, CompletionRules) {
    struct Case {
        QByteArray received;
        int expected;
        const char* answer; // nullptr = not complete
    };
    // An answer is complete at the expected length, or at expected + 1 when a leading line feed is
    // dropped, or whenever "FIM" appears, in which case it is returned whole. Longer buffers are
    // also returned unchanged.
    const Case cases[] = {
        {"OK\r\n1", 5, "OK\r\n1"}, {"\nABCDE", 5, "ABCDE"},      {"ABCD", 5, nullptr},
        {"", 5, nullptr},          {"\nAB FIM", 25, "\nAB FIM"}, {"xxFIMyy", 25, "xxFIMyy"},
        {"ABCDEFG", 5, "ABCDEFG"},
    };
    for (const auto& c : cases) {
        const auto a = qv::native::answerFrom(c.received, c.expected);
        if (c.answer == nullptr) {
            EXPECT_FALSE(a.has_value()) << c.received.constData();
        } else {
            ASSERT_TRUE(a.has_value()) << c.received.constData();
            EXPECT_EQ(*a, QByteArray(c.answer));
        }
    }
}

TEST(NativeFrames, CommandAndSlaveParsing) {
    EXPECT_EQ(qv::native::commandFrame("PNS"), QByteArray("PNS\r"));
    const auto cmd = qv::native::takeCommand("C0001.2\rPNS");
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(cmd->command, QByteArray("C0001.2"));
    // The consumed count includes the carriage return, so 7 command bytes plus 1 gives 8.
    EXPECT_EQ(cmd->consumed, 8);
    EXPECT_FALSE(qv::native::takeCommand("PNS").has_value());
}

} // namespace

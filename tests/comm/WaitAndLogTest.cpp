/*
 * Tests the pause helpers, cancelling of communication, the communication log, read-failure
 * reports, the terminal text box and ExecutaEspera. Tests that need program state run under
 * CommFixture, whose m_dir holds MLOG.TXT and whose log() returns its text; the rest run alone.
 * Waits are expected to keep serving Qt events, to end at once while cancelComm is set and until
 * clearCancelComm, and to take their deadline from a monotonic clock. The log tests set the log
 * file's size beforehand to reach the point where it is emptied.
 */
#include "comm/CommFixture.h"

#include "comm/CommLog.h"
#include "comm/ExecutaEspera.h"
#include "comm/modComm.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

namespace {

// A pause is split into slices that always add up to the pause: 1200 gives 500, 200, 500 and 800
// gives 250, 300, 250, while 500 or less stays one slice; the sum is checked for each case.
TEST(Espera, SlicesOfThePause) {
    struct Case {
        int ms;
        QList<int> slices;
    };
    const Case cases[] = {{1200, {500, 200, 500}},
                          {2000, {1000, 500, 500}},
                          {1500, {500, 500, 500}},
                          {800, {250, 300, 250}},
                          {500, {500}},
                          {1, {1}}};
    for (const auto& c : cases) {
        EXPECT_EQ(qv::esperaSlices(c.ms), c.slices) << c.ms;
        int total = 0;
        for (const int s : c.slices) {
            total += s;
        }
        EXPECT_EQ(total, c.ms);
    }
}

class WaitTest : public qvtest::CommFixture {};

// A 5 ms timer has to fire more than three times in 100 ms during Aguarda and again during
// waitUntil, which shows both run the event loop; waitUntil returns false when the condition never
// holds.
TEST_F(WaitTest, WaitsKeepServingEvents) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    qv::Aguarda(100);
    EXPECT_GT(ticks, 3);
    ticks = 0;
    EXPECT_FALSE(qv::waitUntil([] { return false; }, 100));
    EXPECT_GT(ticks, 3);
}

// cancelComm is raised by a timer 20 ms in, so Espera(60000) must give up far under 5 s;
// clearCancelComm at the end is needed or the flag would stay set, and after it a condition that
// already holds with a time-out of 0 returns true.
TEST_F(WaitTest, CancelEndsEveryWaitAtOnce) {
    QTimer::singleShot(20, [] { qv::cancelComm(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(qv::Espera(60000));
    EXPECT_LT(clock.elapsed(), 5000);
    // While set, waits do not even start.
    clock.restart();
    EXPECT_FALSE(qv::Aguarda(60000));
    EXPECT_FALSE(qv::waitUntil([] { return false; }, 60000));
    EXPECT_LT(clock.elapsed(), 1000);
    qv::clearCancelComm();
    EXPECT_TRUE(qv::waitUntil([] { return true; }, 0));
}

TEST_F(WaitTest, WaitsDoNotEndBeforeTheirTime) {
    // The deadline comes from a monotonic clock, so a change of the wall clock
    // (midnight, a time-zone or NTP step) cannot end the wait early.
    ASSERT_EQ(QElapsedTimer::clockType(), QElapsedTimer::MonotonicClock);
    QElapsedTimer clock;
    clock.start();
    // At least the full 80 ms must pass before the wait reports false.
    EXPECT_FALSE(qv::waitUntil([] { return false; }, 80));
    EXPECT_GE(clock.elapsed(), 80);
    clock.restart();
    EXPECT_FALSE(qv::EsperaBytes(1, 50)); // no port open: false at once
    EXPECT_LT(clock.elapsed(), 50);
}

// The expected line is a date and time stamp, two spaces, the text exactly as given, then one
// newline.
TEST_F(WaitTest, LogLineFormat) {
    qv::EscreveLog(QStringLiteral("Snd: 01 03 "));
    const QString text = log();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d  Snd: 01 03 \\n$"))
            .match(text)
            .hasMatch())
        << qPrintable(text);
}

// The file starts at exactly kCommLogLimit; 49 lines are appended past it without trimming, and
// only the 50th call empties the file before writing, leaving one line.
TEST_F(WaitTest, FullLogIsEmptiedAtTheNextFiftiethLine) {
    const QString path = m_dir.filePath(QStringLiteral("MLOG.TXT"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qv::kCommLogLimit));
    }
    for (int i = 1; i < 50; ++i) {
        qv::EscreveLog(QStringLiteral("line %1").arg(i));
    }
    EXPECT_GT(QFile(path).size(), qv::kCommLogLimit);
    qv::EscreveLog(QStringLiteral("line 50"));
    const QString text = log();
    EXPECT_EQ(text.count(u'\n'), 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("  line 50\n")));
}

// Starting 2000 bytes under the limit, the fiftieth write appends instead of emptying the file.
TEST_F(WaitTest, LogJustBelowTheLimitIsKept) {
    const QString path = m_dir.filePath(QStringLiteral("MLOG.TXT"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qv::kCommLogLimit - 2000));
    }
    for (int i = 1; i <= 50; ++i) {
        qv::EscreveLog(QStringLiteral("x"));
    }
    EXPECT_GT(QFile(path).size(), qv::kCommLogLimit - 2000);
}

// FalhaLeitura puts the code and text from setErroComm at the end of the status panel and beeps
// once; after setErroComm(0) the earlier code must not be shown.
TEST_F(WaitTest, ReadFailureReportShowsTheError) {
    qvtest::RecordingPanels panels;
    qv::setErroComm(102, QStringLiteral("Erro de CRC"));
    qv::FalhaLeitura(&panels);
    EXPECT_TRUE(panels.panel(qv::kPanelStatus).endsWith(QStringLiteral(" 102-Erro de CRC")));
    EXPECT_EQ(panels.beeps, 1);
    qv::setErroComm(0);
    qv::FalhaLeitura(&panels);
    EXPECT_FALSE(panels.panel(qv::kPanelStatus).contains(QStringLiteral("102")));
}

// New text is added after the existing content; a box already holding 16000 characters comes back
// empty with the new text dropped, while 15999 plus one character gives exactly 16000.
TEST(MostraTerminal, LineEndsAndTheFullBox) {
    EXPECT_EQ(qv::MostraTerminal(QStringLiteral("> "), "AT\r\nOK\r\n"),
              QStringLiteral("> AT\r\nOK\r\n"));
    EXPECT_EQ(qv::MostraTerminal(QString(16000, u'x'), "dropped"), QString());
    EXPECT_EQ(qv::MostraTerminal(QString(15999, u'x'), "a").size(), 16000);
}

} // namespace

namespace {

// True when the program ends within the time, whatever its exit code (sh exiting with 3 still
// gives true, even with a time-out of 0); false on a time-out and when the program cannot be
// started. Arguments go to the program as they are.
TEST(ExecutaEspera, WaitsForTheEndOrTheTimeOut) {
    EXPECT_TRUE(qv::ExecutaEspera(QStringLiteral("true"), {}, 5000));
    EXPECT_TRUE(qv::ExecutaEspera(QStringLiteral("sh"),
                                  {QStringLiteral("-c"), QStringLiteral("exit 3")}, 0));
    EXPECT_FALSE(qv::ExecutaEspera(QStringLiteral("sleep"), {QStringLiteral("5")}, 50));
    EXPECT_FALSE(qv::ExecutaEspera(QStringLiteral("/nonexistent/program"), {}, 1000));
    // Arguments are never read by a shell.
    EXPECT_TRUE(qv::ExecutaEspera(QStringLiteral("true"), {QStringLiteral("; sleep 5")}, 2000));
}

} // namespace

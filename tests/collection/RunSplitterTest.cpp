/*
 * Tests run splitting of recorded rows. It covers the successor of a run code, native splitting,
 * where code 26 opens a run and 27 closes it, and ModBus splitting with caller-given start and end
 * codes, which also carries locations and connections onto the runs. rowsOf lays rows ten minutes
 * apart from kT0, and at(i) gives row i's time, so each expected run boundary reads as a row
 * index.
 */
#include "collection/RunSplitter.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;

const QDateTime kT0(QDate(2026, 6, 15), QTime(8, 0));

QList<RunRow> rowsOf(std::initializer_list<const char*> codes) {
    QList<RunRow> rows;
    int i = 0;
    for (const char* c : codes) {
        // Row i is stamped 600·i seconds after kT0, so row 2 is at 08:20. The location field is
        // left empty and the last field is "Y".
        rows << RunRow{kT0.addSecs(600LL * i++), QString::fromLatin1(c), {}, QStringLiteral("Y")};
    }
    return rows;
}

QDateTime at(int i) {
    return kT0.addSecs(600LL * i);
}

TEST(RunCodes, Successors) {
    // The cases show the first character stepping up to Z. From Z01 the middle character moves
    // instead (Z01 to Z11, Z81 to Z91), and ZZ1 moves the last one.
    const std::pair<const char*, const char*> cases[] = {
        {"A01", "B01"}, {"Y01", "Z01"}, {"Z01", "Z11"}, {"Z81", "Z91"}, {"ZZ1", "ZZ2"}};
    for (const auto& [from, to] : cases) {
        EXPECT_EQ(nextRunCode(QString::fromLatin1(from)), QString::fromLatin1(to)) << from;
    }
    // Every run code sorts at or after the unassigned code.
    EXPECT_GE(nextRunCode(QStringLiteral("A01")), QStringLiteral("A00"));
}

TEST(NativeRuns, StartEventsSplitRuns) {
    // The start event at row 2 opens a second run. Rows 0–1 become A01 and rows 2–4 become B01,
    // and every row is tagged with its run's code.
    const RunSplit s = splitNative(rowsOf({"01", "01", "26", "01", "01"}));
    ASSERT_EQ(s.runs.size(), 2);
    EXPECT_EQ(s.runs[0],
              (qv::collection::Run{at(0), at(1), QStringLiteral("A01"), {}, QStringLiteral(" ")}));
    EXPECT_EQ(s.runs[1],
              (qv::collection::Run{at(2), at(4), QStringLiteral("B01"), {}, QStringLiteral(" ")}));
    EXPECT_EQ(s.rowCodes, (QStringList{"A01", "A01", "B01", "B01", "B01"}));
}

TEST(NativeRuns, EndEventClosesAtTheNextRowAndRunsNeedAnOrdinaryRecord) {
    // 27 closes after itself; the next row starts again with the same code.
    RunSplit s = splitNative(rowsOf({"01", "27", "01", "01"}));
    ASSERT_EQ(s.runs.size(), 2);
    EXPECT_EQ(s.runs[0].end, at(1));
    EXPECT_EQ(s.runs[1].start, at(2));
    EXPECT_EQ(s.runs[1].code, QStringLiteral("A01"));

    // Rows with only event codes are never offered as a run.
    s = splitNative(rowsOf({"23", "24", "26", "23"}));
    EXPECT_TRUE(s.runs.isEmpty());
    EXPECT_EQ(s.rowCodes.size(), 4);
    EXPECT_TRUE(splitNative({}).runs.isEmpty());
}

TEST(ModbusRuns, LocationsAndConnections) {
    // Rows 2 and 5 (code 54) carry locations, and row 8 carries the connection letter.
    QList<RunRow> rows = rowsOf({"26", "01", "54", "01", "27", "54", "26", "23", "01"});
    rows[2].location = QStringLiteral("Sala 1");
    rows[5].location = QStringLiteral("Patio");
    rows[8].ligacao = QStringLiteral("D");
    const RunSplit s = splitModbus(rows, QStringLiteral("26"), QStringLiteral("27"));
    ASSERT_EQ(s.runs.size(), 2);
    // The first run closes after its end event; the location that follows
    // before a new start still names it (the later text wins).
    EXPECT_EQ(s.runs[0].code, QStringLiteral("B01"));
    EXPECT_EQ(s.runs[0].start, at(0));
    EXPECT_EQ(s.runs[0].end, at(4));
    EXPECT_EQ(s.runs[0].location, QStringLiteral("Patio"));
    EXPECT_EQ(s.runs[1].code, QStringLiteral("C01"));
    EXPECT_EQ(s.runs[1].start, at(6));
    EXPECT_EQ(s.runs[1].location, QString());
    EXPECT_EQ(s.runs[1].ligacao, QStringLiteral("D"));
    // Rows coded 54 are tagged XYZ rather than with a run code. The run after the second start
    // takes the letter C.
    EXPECT_EQ(s.rowCodes,
              (QStringList{"B01", "B01", "XYZ", "B01", "B01", "XYZ", "C01", "C01", "C01"}));
}

TEST(ModbusRuns, AnyOtherCodeOpensTheRun) {
    // Neither 26 nor 27 appears, yet row 0 opens a run that reaches the last row.
    const RunSplit s =
        splitModbus(rowsOf({"23", "24"}), QStringLiteral("26"), QStringLiteral("27"));
    ASSERT_EQ(s.runs.size(), 1);
    EXPECT_EQ(s.runs[0].start, at(0));
    EXPECT_EQ(s.runs[0].end, at(1));
}

} // namespace

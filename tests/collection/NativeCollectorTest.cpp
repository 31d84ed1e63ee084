/*
 * Drives NativeCollector over a pseudo-terminal against simulated instruments and checks what
 * lands in the instrument database. The binary suite serves records through BinaryMeter, which
 * answers the simulated instrument's commands from two lists read newest first. The meter can go
 * silent, corrupt one record or misreport its counts. The text suite answers a PRE dump instead.
 * Each test collects once, checks rows, counts and the last collected date kept in the database
 * positions, and often collects again to show how what was stored or skipped carries over; every
 * case runs on both database backends.
 */
#include "collection/NativeCollector.h"
#include "collection/CollectionTestSupport.h"
#include "comm/CommFixture.h"
#include "comm/CommState.h"
#include "comm/modComm.h"
#include "core/Paths.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "sim/ExpectedRows.h"
#include "sim/NativeInstrument.h"
#include "sim/PtyEndpoint.h"
#include "sim/RecordEncoding.h"
#include "sim/SerialLine.h"
#include "support/ServerDatabase.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;

// A fixed clock is handed to the collector through setNow, so future-date and ten-minute checks do
// not depend on the real time. kT0 is five days earlier.
const QDateTime kNow(QDate(2026, 6, 20), QTime(12, 0));
const QDateTime kT0(QDate(2026, 6, 15), QTime(0, 0));

// Maps the collector's layout enum onto the simulator's; Long is also what any value falling past
// the switch gets.
qvsim::NativeLayout simLayout(NativeBinaryLayout layout) {
    switch (layout) {
    case NativeBinaryLayout::Short:
        return qvsim::NativeLayout::Short;
    case NativeBinaryLayout::ShortPadded:
        return qvsim::NativeLayout::ShortPadded;
    case NativeBinaryLayout::Long:
        break;
    }
    return qvsim::NativeLayout::Long;
}

// Binary record i (a later i is a newer record), served as the simulator
// encodes it.
qvsim::NativeBinaryRecord binaryValues(int i, int code = 1) {
    // Record i is dated i x 600 s after kT0, so each step of i is ten minutes newer. Phase R
    // varies with i so that different records store different values, while S and T stay fixed.
    qvsim::NativeBinaryRecord r;
    r.time = kT0.addSecs(600LL * i);
    r.code = code;
    r.phases = {qvsim::PhaseValues{200.0 + i % 40, i % 30 * 1.0, (256 + i) / 1024.0},
                qvsim::PhaseValues{127, 1, -0.25}, qvsim::PhaseValues{127, 1, 1.0}};
    r.currentHarmonics[0] = {i % 20 / 2.0, 2, 1, 0.5};
    // This 1.5 is what the first test reads back as CHV_TS for record 5.
    r.voltageHarmonics[1] = {1.5, 1, 0.5, 0};
    r.frequency = 60;
    return r;
}

QByteArray binaryRecord(int i, NativeBinaryLayout layout, int code = 1) {
    return qvsim::nativeBinaryBytes(binaryValues(i, code), simLayout(layout));
}

// A binary-recording instrument: "EI" gives the byte counts, "EXC" / "ECC"
// start the transfer newest first, "OK" moves on, "EE" sends the record again,
// "FIM" after the oldest.
class BinaryMeter {
public:
    BinaryMeter(qvsim::NativeInstrument& n, NativeBinaryLayout layout) : m_layout(layout) {
        n.addCommand(QStringLiteral("EI"), [this](const auto&) {
            QByteArray ei(48, ' ');
            // Writes a byte count split in two: a single digit of bytes / 65536 at hPos, and the
            // remainder as five zero-padded digits from lPos (both 1-based). For example, 70000
            // bytes gives '1' and "04464".
            const auto put = [&ei, this](int hPos, int lPos, qsizetype records) {
                const qint64 bytes = records * qvsim::nativeRecordBytes(simLayout(m_layout));
                ei[hPos - 1] = static_cast<char>('0' + bytes / 65536);
                ei.replace(lPos - 1, 5, QByteArray::number(bytes % 65536).rightJustified(5, '0'));
            };
            // Measurement counts go at positions 3 and 23-27, occurrences at 29 and 31-35.
            // eiMeasurements overrides only the measurement figure, never the records actually
            // served.
            put(3, 23, eiMeasurements >= 0 ? eiMeasurements : measurements.size());
            put(29, 31, occurrences.size());
            return qvsim::SimReply::answer(ei);
        });
        n.addCommand(QStringLiteral("EXC"), [this](const auto&) { return start(&measurements); });
        n.addCommand(QStringLiteral("ECC"), [this](const auto&) { return start(&occurrences); });
        // OK moves to the next older record. EE leaves the index unchanged, so the same record
        // goes out again and is counted as a resend.
        n.addCommand(QStringLiteral("OK"), [this](const auto&) {
            ++m_index;
            return send();
        });
        n.addCommand(QStringLiteral("EE"), [this](const auto&) {
            ++resends;
            return send();
        });
        // SS answers "S" and counts each stop, which tests use to see that the collector ended a
        // transfer early.
        n.addCommand(QStringLiteral("SS"), [this](const auto&) {
            ++stops;
            return qvsim::SimReply::answer("S");
        });
        n.addCommand(QStringLiteral("PXP"),
                     [](const auto&) { return qvsim::SimReply::answer("OK\r"); });
    }

    QList<QByteArray> measurements; // oldest first
    QList<QByteArray> occurrences;
    int sent = 0;
    int resends = 0;
    int stops = 0;
    int silenceAfter = -1;   // records sent before going silent
    int corruptOnce = -1;    // index whose first sending has a bad checksum
    int eiMeasurements = -1; // measurements "EI" counts, when not the real number

private:
    qvsim::SimReply start(const QList<QByteArray>* list) {
        m_list = list;
        m_index = 0;
        return send();
    }
    qvsim::SimReply send() {
        // An empty reply means no answer. Once silenceAfter records have gone out, every later
        // send stays silent, across later transfers too, until the test resets it to -1.
        if (silenceAfter >= 0 && sent >= silenceAfter) {
            return {};
        }
        if (m_index >= m_list->size()) {
            return qvsim::SimReply::answer("FIM");
        }
        // sent counts every record sent, resends included, over the meter's whole life, so tests
        // compare differences between collections.
        ++sent;
        // Index 0 maps to the last element of the list, which is the newest record.
        QByteArray rec = m_list->at(m_list->size() - 1 - m_index);
        if (m_index == corruptOnce) {
            // The reset comes first so the resend of the same index goes out intact; only the
            // first copy has byte 10 flipped with 0x55.
            corruptOnce = -1;
            rec[10] = static_cast<char>(rec[10] ^ 0x55);
        }
        return qvsim::SimReply::answer(rec);
    }

    NativeBinaryLayout m_layout;
    const QList<QByteArray>* m_list = nullptr;
    int m_index = 0;
};

class NativeCollectorCase : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        const qvsim::LineSettings line =
            qvtest::testLineSettings(qvsim::LineSettings::Protocol::Native);
        m_line = std::make_unique<qvsim::SerialLine>(line, &m_endpoint);
        // Reference and firmware here must match what collect() passes to NativeCollector; the
        // database file name joins reference and serial.
        m_instrument = std::make_unique<qvsim::NativeInstrument>(
            qvsim::InstrumentIdentity{QStringLiteral("n"), QStringLiteral("QV7300R"),
                                      QStringLiteral("3.10"), QStringLiteral("000321"), 1});
        m_line->addInstrument(m_instrument.get());
        m_meter = std::make_unique<BinaryMeter>(*m_instrument, NativeBinaryLayout::Long);
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 1));

        const QString path = m_dir.filePath(QStringLiteral("QV7300R000321.MDB"));
        m_db = qvtest::newInstrumentDb(path);
        ASSERT_TRUE(m_db);
    }

    // Each call builds a fresh collector, so only what is in the database carries from one
    // collection to the next. Timing {1, 1} and the fixed kNow keep runs short and repeatable.
    NativeCollectionResult collect(const NativeTransferLimits& limits = {}) {
        NativeCollector c(QStringLiteral("QV7300R"), QStringLiteral("3.10"), *m_db);
        c.setTiming({1, 1});
        c.setLimits(limits);
        c.setNow([] { return kNow; });
        return c.run();
    }

    void addMeasurements(int from, int to) {
        for (int i = from; i < to; ++i) {
            m_meter->measurements << binaryRecord(i, NativeBinaryLayout::Long);
        }
    }

    qint64 rows(const char* table) {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table))
            .toLongLong();
    }

    // The last collected date is grandMDt among the positions stored in the database. Tests expect
    // it invalid after a cut or record-limited first transfer.
    QDateTime lastCollected() {
        RegPos p;
        RecordStore(*m_db).loadPositions(p);
        return p.grandMDt;
    }

    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<qvsim::NativeInstrument> m_instrument;
    std::unique_ptr<BinaryMeter> m_meter;
    std::unique_ptr<qv::db::Database> m_db;
};

using NativeCollectorTest = qvtest::OnBothBackends<NativeCollectorCase>;
INSTANTIATE_TEST_SUITE_P(Backends, NativeCollectorTest, qvtest::bothBackends(),
                         qvtest::backendName);

TEST_P(NativeCollectorTest, ReadsNewestFirstAndStopsAtWhatWasCollected) {
    // Twelve measurements plus one occurrence are served. Every record also stores a CH row, and
    // the last collected date is the occurrence's, record 100, the newest of all.
    addMeasurements(0, 12);
    m_meter->occurrences << binaryRecord(100, NativeBinaryLayout::Long, 23);
    NativeCollectionResult r = collect();
    ASSERT_TRUE(r.ok) << qv::commState().ErroComm << qPrintable(log().right(1500));
    EXPECT_TRUE(r.reachedEnd);
    EXPECT_EQ(rows("Medidas"), 13);
    EXPECT_EQ(rows("CH"), 13);
    EXPECT_EQ(lastCollected(), kT0.addSecs(600 * 100));

    const qvtest::ExpectedRow expected =
        qvtest::nativeBinaryRow(binaryValues(5), qvsim::NativeLayout::Long);
    // Every field the simulator generated for record 5 must match its stored column, as
    // qvtest::matches judges it.
    for (const qvtest::ExpectedField& f : expected.fields) {
        const QVariant stored = m_db->scalar(
            QStringLiteral("SELECT %1 FROM Medidas WHERE Data=?").arg(f.name), {expected.data});
        EXPECT_TRUE(qvtest::matches(f, stored))
            << qPrintable(f.name) << ": " << qPrintable(stored.toString()) << " stored, "
            << qPrintable(f.value.toString()) << " generated";
    }
    EXPECT_FLOAT_EQ(
        m_db->scalar(QStringLiteral("SELECT CHV_TS FROM CH WHERE Data=?"), {expected.data})
            .toFloat(),
        1.5f);

    // Later: three new records; the transfer stops at the first old one.
    m_meter->occurrences.clear();
    addMeasurements(150, 153);
    const int sentBefore = m_meter->sent;
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.counts.stored, 3);
    // The three new records plus record 11, the first one already collected, whose arrival stops
    // the transfer with SS.
    EXPECT_EQ(m_meter->sent - sentBefore, 4);
    EXPECT_GE(m_meter->stops, 1);
    EXPECT_EQ(rows("Medidas"), 16);
    EXPECT_EQ(lastCollected(), kT0.addSecs(600 * 152));
}

TEST_P(NativeCollectorTest, ABadChecksumIsAskedAgainWithABound) {
    addMeasurements(0, 5);
    // In sending order, index 2 is record 2. Its first copy fails, one EE brings a good one, and
    // all five are stored.
    m_meter->corruptOnce = 2;
    NativeCollectionResult r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(m_meter->resends, 1);
    EXPECT_EQ(rows("Medidas"), 5);
}

TEST_P(NativeCollectorTest, ACutTransferKeepsTheOldDateAndIsReadAgain) {
    addMeasurements(0, 120);
    // The meter answers 70 records and then falls silent, so the collector gives up with a
    // communication error.
    m_meter->silenceAfter = 70;
    NativeCollectionResult r = collect();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.commError);
    // Records stored so far stay; the last collected date does not move.
    EXPECT_EQ(rows("Medidas"), 70);
    EXPECT_FALSE(lastCollected().isValid());

    // The second pass reads all 120 again, since no date was saved to stop at. The 70 already
    // stored count as skipped.
    m_meter->silenceAfter = -1;
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.counts.stored, 50);
    EXPECT_EQ(r.counts.skipped, 70);
    EXPECT_EQ(rows("Medidas"), 120);
    EXPECT_EQ(lastCollected(), kT0.addSecs(600 * 119));
}

TEST_P(NativeCollectorTest, AnInstrumentCountingShortInEIHasEveryRecordRead) {
    // "EI" says 3 records (13 with the margin) while 40 are stored.
    addMeasurements(0, 40);
    m_meter->eiMeasurements = 3;
    NativeCollectionResult r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.reachedEnd);
    EXPECT_EQ(rows("Medidas"), 40);
    EXPECT_EQ(lastCollected(), kT0.addSecs(600 * 39));

    // With the date now at record 39, the next pass stores only the 30 new ones.
    addMeasurements(40, 70);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.counts.stored, 30);
    EXPECT_EQ(rows("Medidas"), 70);
    EXPECT_EQ(lastCollected(), kT0.addSecs(600 * 69));
}

TEST_P(NativeCollectorTest, ATransferStoppedAtItsRecordLimitLeavesTheDateAndTheMemory) {
    addMeasurements(0, 25);
    NativeTransferLimits limits;
    // group4Measurements caps how many measurement records one transfer takes; here it is 10 out
    // of 25.
    limits.group4Measurements = 10;
    NativeCollectionResult r = collect(limits);
    ASSERT_TRUE(r.ok);
    // The newest ten are stored; the older ones were never sent: neither the
    // date nor an erase may pass over them.
    EXPECT_EQ(rows("Medidas"), 10);
    EXPECT_EQ(m_meter->sent, 10);
    EXPECT_GE(m_meter->stops, 1);
    EXPECT_FALSE(r.reachedEnd);
    EXPECT_FALSE(lastCollected().isValid());

    // The second pass starts over from the newest record: the ten already stored are skipped and
    // the fifteen older ones are stored.
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.reachedEnd);
    EXPECT_EQ(r.counts.stored, 15);
    EXPECT_EQ(r.counts.skipped, 10);
    EXPECT_EQ(lastCollected(), kT0.addSecs(600 * 24));
}

TEST_P(NativeCollectorTest, AFutureRecordIsNotStoredAndBlocksNothing) {
    addMeasurements(0, 3);
    // This record is a month past kNow and is the newest in the list, so it is served first. Its
    // other values are the defaults.
    qvsim::NativeBinaryRecord future;
    future.time = kNow.addDays(30);
    m_meter->measurements << qvsim::nativeBinaryBytes(future, qvsim::NativeLayout::Long);
    NativeCollectionResult r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.invalidDates);
    EXPECT_EQ(rows("Medidas"), 3);
    // The date is that of record 2, 1200 s after kT0, not the future record's.
    EXPECT_EQ(lastCollected(), kT0.addSecs(1200));

    // Records 3 and 4 are dated before kNow and are still newer than record 2, so both are stored.
    addMeasurements(3, 5);
    r = collect();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.counts.stored, 2);
}

} // namespace

namespace {

// Text-dump models on their own line.
class NativeTextCollectorCase : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
    }
    // Each text test names its own model, so the line, instrument, command handlers and database
    // are built here rather than in SetUp.
    void start(const QString& ref, const QString& firmware) {
        QString error;
        ASSERT_TRUE(m_endpoint.open(&error)) << qPrintable(error);
        const qvsim::LineSettings line =
            qvtest::testLineSettings(qvsim::LineSettings::Protocol::Native);
        m_line = std::make_unique<qvsim::SerialLine>(line, &m_endpoint);
        m_instrument = std::make_unique<qvsim::NativeInstrument>(qvsim::InstrumentIdentity{
            QStringLiteral("t"), ref, firmware, QStringLiteral("000777"), 1});
        m_line->addInstrument(m_instrument.get());
        m_instrument->addCommand(QStringLiteral("PRE"), [this](const auto&) {
            ++dumps;
            return qvsim::SimReply::answer(dump);
        });
        // The "01" answer leads to the voltage harmonics checked as CHV_TR, and the "002" answer
        // below is the voltage ratio 2.
        m_instrument->addCommand(QStringLiteral("P21\\?"),
                                 [](const auto&) { return qvsim::SimReply::answer("01\r"); });
        m_instrument->addCommand(QStringLiteral("P22\\?"),
                                 [](const auto&) { return qvsim::SimReply::answer("002\r"); });
        m_instrument->addCommand(QStringLiteral("P050"),
                                 [](const auto&) { return qvsim::SimReply::answer("OK\r"); });
        ASSERT_TRUE(qvtest::openSimulatedLine(m_endpoint.location(), 0));
        const QString path = m_dir.filePath(QStringLiteral("text.MDB"));
        m_db = qvtest::newInstrumentDb(path);
        ASSERT_TRUE(m_db);
    }

    // now defaults to kNow; the tooSoon check passes a time five minutes later.
    NativeCollectionResult collect(const QString& ref, const QString& firmware,
                                   const QDateTime& now = kNow) {
        NativeCollector c(ref, firmware, *m_db);
        c.setTiming({1, 1, 5, 40});
        c.setNow([now] { return now; });
        return c.run();
    }

    qint64 rows(const char* table) {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table))
            .toLongLong();
    }

    QByteArray dump;
    int dumps = 0;
    qvsim::PtyEndpoint m_endpoint;
    std::unique_ptr<qvsim::SerialLine> m_line;
    std::unique_ptr<qvsim::NativeInstrument> m_instrument;
    std::unique_ptr<qv::db::Database> m_db;
};

using NativeTextCollectorTest = qvtest::OnBothBackends<NativeTextCollectorCase>;
INSTANTIATE_TEST_SUITE_P(Backends, NativeTextCollectorTest, qvtest::bothBackends(),
                         qvtest::backendName);

TEST_P(NativeTextCollectorTest, Group1DumpWithRatioAndTheTenMinuteRule) {
    start(QStringLiteral("QV3100C"), QStringLiteral("4.10"));
    qvsim::TextPhase p{0.9, 127.0, 10.5, {3.5, 2, 1, 0.5}, {4.5, 3, 2, 1}};
    for (int i = 0; i < 5; ++i) {
        // Every line carries the same phase values, so any row can be checked for voltage: 127 x
        // ratio 2 = 254.
        dump += qvsim::group1Line(p, true);
    }
    dump += "1,2,3\r\n"; // too short: skipped, its time step counts
    dump += qvsim::group1Line(p, true);
    dump += "FIM";
    NativeCollectionResult r = collect(QStringLiteral("QV3100C"), QStringLiteral("4.10"));
    ASSERT_TRUE(r.ok) << qPrintable(log().right(1500));
    EXPECT_TRUE(r.reachedEnd);
    EXPECT_EQ(r.malformedLines, 1);
    EXPECT_EQ(rows("Medidas"), 6);
    // "P22?" gave ratio 2, "P21?" voltage harmonics.
    // The computer's 12:00 plus ten minutes, cut to whole ten minutes, less ten
    // minutes.
    const QDateTime first(kNow.date(), QTime(12, 0));
    EXPECT_FLOAT_EQ(
        m_db->scalar(QStringLiteral("SELECT Vr FROM Medidas WHERE Data=?"), {first}).toFloat(),
        254.0f);
    EXPECT_FLOAT_EQ(
        m_db->scalar(QStringLiteral("SELECT CHV_TR FROM CH WHERE Data=?"), {first}).toFloat(),
        4.5f);
    // The seventh line is dated seven steps back.
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Data=?"),
                           {first.addSecs(-600 * 6)})
                  .toInt(),
              1);

    // Within ten minutes nothing is read.
    r = collect(QStringLiteral("QV3100C"), QStringLiteral("4.10"), kNow.addSecs(300));
    ASSERT_TRUE(r.ok);
    // Five minutes after the first collection the result is tooSoon, and dumps stays at 1, so PRE
    // was not sent again.
    EXPECT_TRUE(r.tooSoon);
    EXPECT_EQ(dumps, 1);
}

TEST_P(NativeTextCollectorTest, Group2DumpDatedFromTheStopLine) {
    start(QStringLiteral("QV7100R"), QStringLiteral("1.00"));
    const QDateTime stop(QDate(2026, 6, 19), QTime(8, 0));
    qvsim::TextPhase p{-0.5, 220.0, 12.3, {4, 3, 2, 1}, {2.5, 1.5, 1, 0.5}};
    // The stop line comes first and gives the time the data lines are counted back from, in 900 s
    // steps.
    dump = qvsim::paradaLine(900, stop);
    for (int i = 0; i < 4; ++i) {
        dump += qvsim::group2Line(p);
    }
    dump += "FIM";
    const NativeCollectionResult r = collect(QStringLiteral("QV7100R"), QStringLiteral("1.00"));
    ASSERT_TRUE(r.ok) << qPrintable(log().right(1500));
    EXPECT_EQ(rows("Medidas"), 4);
    // The row at the stop time itself carries code 27, while the row three steps back is an
    // ordinary 01.
    EXPECT_EQ(
        m_db->scalar(QStringLiteral("SELECT Codigo FROM Medidas WHERE Data=?"), {stop}).toString(),
        QStringLiteral("27"));
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT Codigo FROM Medidas WHERE Data=?"),
                           {stop.addSecs(-900 * 3)})
                  .toString(),
              QStringLiteral("01"));
}

TEST_P(NativeTextCollectorTest, ACutDumpStoresNothing) {
    start(QStringLiteral("QV7200R"), QStringLiteral("2.00"));
    qvsim::TextPhase p{0.9, 127.0, 10.5, {3.5, 2, 1, 0.5}, {}};
    for (int i = 0; i < 5; ++i) {
        dump += qvsim::group3Line({p, p, p});
    }
    // No "FIM": the instrument stops in the middle of its dump.
    const NativeCollectionResult r = collect(QStringLiteral("QV7200R"), QStringLiteral("2.00"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.commError);
    EXPECT_EQ(rows("Medidas"), 0);
}

} // namespace

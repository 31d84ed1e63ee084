// Text dumps read by NativeCollector from a scripted instrument over a real
// pseudo-terminal: a dump that pauses half-way, stop lines that make no sense,
// and an instrument that is never erased collected again and again. The lines
// are written here by hand, one voltage per record to tell them apart.
#include "collection/CollectionTestSupport.h"
#include "collection/NativeCollector.h"
#include "comm/CommFixture.h"
#include "comm/ScriptedPeer.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "support/ServerDatabase.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;

QByteArray number(double v, int width) {
    return QByteArray::number(v, 'f', 1).rightJustified(width, '0');
}

// A group 1 line (QV3100C): power factor, voltage, current, four harmonics.
QByteArray group1Line(double volt) {
    return "+0.900," + number(volt, 6) + ",010.0,003.0,002.0,001.0,000.5\r\n";
}

// A group 2 line (QV7100R): phase R with current and voltage harmonics.
QByteArray group2Line(double volt) {
    return "-0.500," + number(volt, 5) +
           ",012.3,004.0,003.0,002.0,001.0,002.5,001.5,001.0,000.5,\r\n";
}

// A group 3 line (QV7200R): three phases of seven fields.
QByteArray group3Line(double volt) {
    QByteArrayList phases;
    for (int p = 0; p < 3; ++p) {
        phases << "+0.950," + number(volt + p, 5) + ",020.0,004.0,003.0,002.0,001.0";
    }
    return phases.join(',') + "\r\n";
}

QByteArray lineOf(int group, double volt) {
    return group == 1 ? group1Line(volt) : group == 2 ? group2Line(volt) : group3Line(volt);
}

class NativeTextCollectionCase : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        QV_SELECT_BACKEND();
        m_peer = std::make_unique<qvtest::PtyPeer>(
            qvtest::nativeScript([this](const QByteArray& c) { return answer(c); }));
        ASSERT_TRUE(m_peer->isValid());
        ASSERT_TRUE(qvtest::openSimulatedLine(m_peer->devicePath(), 1));
        m_db = qvtest::newInstrumentDb(m_dir.filePath(QStringLiteral("text.MDB")));
        ASSERT_TRUE(m_db);
    }

    QByteArray answer(const QByteArray& command) {
        if (command == "PRE") {
            ++dumps;
            if (!rest.isEmpty()) {
                QTimer::singleShot(pauseMs, m_peer.get(), [this] { m_peer->write(rest); });
            }
            return head;
        }
        if (command == "P050") {
            return "OK\r";
        }
        return {};
    }

    NativeCollectionResult collect(const QString& ref, const QDateTime& now, int polls = 40) {
        NativeCollector c(ref, QStringLiteral("1.00"), *m_db);
        NativeCollectionTiming timing;
        timing.stopShortMs = 1;
        timing.stopFinalMs = 1;
        timing.linePollMs = 5;
        timing.linePolls = polls;
        c.setTiming(timing);
        c.setNow([now] { return now; });
        return c.run();
    }

    qint64 scalar(const QString& sql, const QVariantList& params = {}) {
        return m_db->scalar(sql, params).toLongLong();
    }

    // The instrument's memory of a group 1 model, oldest first, sent newest
    // first as one dump.
    void dumpMemory(const QList<double>& memory) {
        head.clear();
        for (qsizetype i = memory.size() - 1; i >= 0; --i) {
            head += group1Line(memory[i]);
        }
        head += "FIM";
        rest.clear();
    }

    // Every stored record's voltage by its date, oldest first.
    QList<std::pair<QDateTime, double>> storedRecords() {
        QList<std::pair<QDateTime, double>> out;
        const auto rs =
            m_db->openReadOnly(QStringLiteral("SELECT Data, Vr FROM Medidas ORDER BY Data"));
        EXPECT_TRUE(rs && rs->moveFirst());
        while (rs && !rs->isEOF()) {
            out << std::pair{rs->value(0).toDateTime(), rs->value(1).toDouble()};
            rs->moveNext();
        }
        return out;
    }

    std::unique_ptr<qvtest::PtyPeer> m_peer;
    std::unique_ptr<qv::db::Database> m_db;
    QByteArray head; // answered to "PRE" at once
    QByteArray rest; // written pauseMs later
    int pauseMs = 0;
    int dumps = 0;
};

using NativeTextCollectionTest = qvtest::OnBothBackends<NativeTextCollectionCase>;
INSTANTIATE_TEST_SUITE_P(Backends, NativeTextCollectionTest, qvtest::bothBackends(),
                         qvtest::backendName);

TEST_P(NativeTextCollectionTest, ADumpThatPausesHalfWayIsCollected) {
    const QDateTime now(QDate(2026, 6, 20), QTime(12, 3));
    const struct {
        int group;
        const char* ref;
    } cases[] = {{1, "QV3100C"}, {2, "QV7100R"}, {3, "QV7200R"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(m_db->execute(QStringLiteral("DELETE FROM Medidas")));
        ASSERT_TRUE(m_db->execute(QStringLiteral("DELETE FROM CH")));
        ASSERT_TRUE(m_db->execute(QStringLiteral("DELETE FROM [Reg~Pos]")));
        head = c.group == 2 ? "PARADA,600,20,06,26,11,50,00,\r\n" : QByteArray();
        for (int i = 0; i < 4; ++i) {
            head += lineOf(c.group, 200 + i);
        }
        rest.clear();
        for (int i = 4; i < 9; ++i) {
            rest += lineOf(c.group, 200 + i);
        }
        rest += "FIM";
        // Silent for well over an answer time-out, well within the polls.
        pauseMs = 3 * qv::commState().TempoResposta;
        const NativeCollectionResult r = collect(QString::fromLatin1(c.ref), now, 1000);
        EXPECT_TRUE(r.ok) << c.ref;
        EXPECT_TRUE(r.reachedEnd) << c.ref;
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 9) << c.ref;
    }
}

TEST_P(NativeTextCollectionTest, ADumpThatStopsForGoodStoresNothing) {
    head = group1Line(200) + group1Line(201) + group1Line(202) + group1Line(203);
    const NativeCollectionResult r =
        collect(QStringLiteral("QV3100C"), QDateTime(QDate(2026, 6, 20), QTime(12, 3)));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.commError);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 0);
}

TEST_P(NativeTextCollectionTest, RecordsAfterAStopLineWithoutADateAreKept) {
    const QDateTime now(QDate(2026, 6, 20), QTime(12, 3));
    const QDateTime stop(QDate(2026, 6, 20), QTime(11, 50));
    head = "PARADA,600,20,06,26,11,50,00,\r\n" + group2Line(201) + group2Line(202) +
           group2Line(203) + "PARADA,600,31,02,26,25,61,00,\r\n" + group2Line(204) +
           group2Line(205) + "FIM";
    const NativeCollectionResult r = collect(QStringLiteral("QV7100R"), now);
    ASSERT_TRUE(r.ok);
    // Kept, and the dates called invalid so that the clock is set.
    EXPECT_TRUE(r.invalidDates);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas")), 5);
    const QList<std::pair<QDateTime, double>> expected = {{stop.addSecs(-2400), 205},
                                                          {stop.addSecs(-1800), 204},
                                                          {stop.addSecs(-1200), 203},
                                                          {stop.addSecs(-600), 202},
                                                          {stop, 201}};
    EXPECT_EQ(storedRecords(), expected);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Medidas WHERE Codigo='27'")), 2);
}

TEST_P(NativeTextCollectionTest, AnInstrumentNeverErasedHasEachRecordStoredOnce) {
    // A QV3100C (no clock, never erased) collected at 12:03; ten minutes later
    // with nothing new recorded; at 12:23 with one record more; at 12:39:59
    // with two more, which the computer's ten-minute grid counts as one step.
    QList<double> memory;
    for (int i = 0; i < 12; ++i) {
        memory << 100 + i;
    }
    const QDate day(2026, 6, 20);
    const struct {
        int added;
        QTime now;
    } steps[] = {
        {12, QTime(12, 3)}, {0, QTime(12, 13)}, {1, QTime(12, 23)}, {2, QTime(12, 39, 59)}};
    int expected = 0;
    for (const auto& step : steps) {
        if (expected > 0) {
            for (int i = 0; i < step.added; ++i) {
                memory << 100 + memory.size();
            }
        }
        expected += step.added;
        dumpMemory(memory);
        const QString when = step.now.toString();
        const NativeCollectionResult r =
            collect(QStringLiteral("QV3100C"), QDateTime(day, step.now));
        ASSERT_TRUE(r.ok) << qPrintable(when);
        EXPECT_EQ(r.counts.stored, step.added) << qPrintable(when);
        // Every record once, in the instrument's order.
        const QList<std::pair<QDateTime, double>> stored = storedRecords();
        ASSERT_EQ(stored.size(), expected) << qPrintable(when);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            EXPECT_FLOAT_EQ(stored[i].second, 100 + i) << qPrintable(when) << ' ' << i;
            if (i > 0) {
                EXPECT_GT(stored[i].first, stored[i - 1].first) << qPrintable(when) << ' ' << i;
            }
        }
    }
    // The first collection counted back from 12:00 in steps of ten minutes;
    // the record of 12:23 came after a quiet spell, the last two follow it.
    const QList<std::pair<QDateTime, double>> stored = storedRecords();
    EXPECT_EQ(stored.value(0).first, QDateTime(day, QTime(10, 10)));
    EXPECT_EQ(stored.value(11).first, QDateTime(day, QTime(12, 0)));
    EXPECT_EQ(stored.value(12).first, QDateTime(day, QTime(12, 20)));
    EXPECT_EQ(stored.value(13).first, QDateTime(day, QTime(12, 30)));
    EXPECT_EQ(stored.value(14).first, QDateTime(day, QTime(12, 40)));
    EXPECT_EQ(dumps, 4);
}

} // namespace

#include "collection/NativeTextHistory.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;

const QDateTime kReference(QDate(2026, 6, 15), QTime(12, 0));

// A record whose only quantity is its voltage (the records' identity here).
CollectedRecord withVolt(double volt, const QDateTime& data = {}) {
    CollectedRecord r;
    r.data = data;
    r.codigo = QStringLiteral("01");
    r.values << std::pair{QStringLiteral("Vr"), QVariant(static_cast<float>(volt))}
             << std::pair{QStringLiteral("Ligacao"), QVariant(QStringLiteral(" "))};
    return r;
}

struct HistoryCase {
    const char* name;
    QList<double> dump;      // voltages of the lines, newest first; 0 = malformed line
    QList<double> stored;    // voltages of the stored records, newest first
    QDateTime newestStored;  // date of the first stored record (600 s apart)
    QDateTime lastCollected; // invalid: never collected
    int fresh;               // lines that are new
    QDateTime newest;        // date of line 0
};

TEST(NativeTextHistory, NewLinesAreThoseBeforeTheStoredSequence) {
    const QDateTime s0 = kReference.addSecs(-600);
    const HistoryCase cases[] = {
        {"never collected", {5, 4, 3}, {}, {}, {}, 3, kReference},
        {"one new record ten minutes later", {6, 5, 4, 3}, {5, 4, 3}, s0, s0, 1, kReference},
        {"nothing recorded since", {5, 4, 3}, {5, 4, 3}, s0, s0, 0, kReference},
        // The instrument made two records while the computer's grid moved one
        // step: the new ones follow the stored one, the newest a step ahead.
        {"two records in one step", {7, 6, 5, 4}, {5, 4, 3}, s0, s0, 2, s0.addSecs(1200)},
        // An hour without recording, then one record: dated by the clock.
        {"a pause in recording",
         {6, 5, 4},
         {5, 4},
         s0.addSecs(-3600),
         s0.addSecs(-3600),
         1,
         kReference},
        // A line malformed last time was never stored; its time step counts.
        {"a malformed line",
         {6, 0, 4, 3},
         {4, 3},
         s0.addSecs(-600),
         s0.addSecs(-600),
         2,
         kReference},
        // Records all alike cannot say which is which: the time does.
        {"identical records",
         {1, 1, 1, 1, 1},
         {1, 1, 1},
         s0.addSecs(-1200),
         s0.addSecs(-1200),
         3,
         kReference},
        // Erased meanwhile (with the maintenance commands): nothing stored is
        // in the dump, which fits in the time since.
        {"erased instrument",
         {9, 8},
         {5, 4, 3},
         s0.addSecs(-1800),
         s0.addSecs(-1800),
         2,
         kReference},
        // The runs of the last collection were discarded by the user: the
        // stored records are older than the date reached, and what was
        // discarded stays out.
        {"a discarded run",
         {9, 8, 7, 6, 5, 4, 3},
         {4, 3},
         s0.addSecs(-2400),
         s0.addSecs(-600),
         2,
         kReference},
    };
    for (const HistoryCase& c : cases) {
        QList<std::optional<CollectedRecord>> lines;
        for (const double v : c.dump) {
            lines << (v == 0 ? std::nullopt : std::optional(withVolt(v)));
        }
        QList<CollectedRecord> stored;
        for (qsizetype j = 0; j < c.stored.size(); ++j) {
            stored << withVolt(c.stored[j], c.newestStored.addSecs(-600 * j));
        }
        const QDateTime last =
            c.lastCollected.isValid() ? c.lastCollected : QDateTime(QDate(1980, 1, 1), QTime(0, 0));
        const TextDumpPlan plan = planTextDump(lines, stored, last, kReference);
        EXPECT_EQ(plan.fresh, c.fresh) << c.name;
        if (c.fresh > 0) {
            EXPECT_EQ(plan.newest, c.newest) << c.name;
            // The oldest new line comes after everything stored.
            if (c.newestStored.isValid()) {
                EXPECT_GT(plan.newest.addSecs(-600LL * (c.fresh - 1)), c.newestStored) << c.name;
            }
        }
    }
}

TEST(NativeTextHistory, ValuesCompareAsTheyAreStored) {
    CollectedRecord line = withVolt(127.3);
    line.harmonics << std::pair{QStringLiteral("CHC_TR"), QVariant(3.5f)};
    CollectedRecord stored = withVolt(127.3);
    // The engine gives back doubles of the single-precision values, and may
    // give the connection text trimmed.
    stored.values = {{QStringLiteral("Vr"), QVariant(static_cast<double>(127.3f))},
                     {QStringLiteral("Ligacao"), QVariant(QString())}};
    stored.harmonics = {{QStringLiteral("CHC_TR"), QVariant(3.5)}};
    EXPECT_TRUE(sameTextValues(line, stored));
    stored.harmonics = {{QStringLiteral("CHC_TR"), QVariant(3.0)}};
    EXPECT_FALSE(sameTextValues(line, stored));
    stored.harmonics = {};
    EXPECT_FALSE(sameTextValues(line, stored));
}

} // namespace

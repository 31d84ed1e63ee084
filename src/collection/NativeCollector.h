#pragma once

#include "collection/NativeRecords.h"
#include "collection/RecordStore.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace qv {
class StatusPanels;
}
namespace qv::db {
class Database;
}

namespace qv::collection {

// Pauses of the stop sequence and of the text dumps, in one place so tests
// can shrink them.
struct NativeCollectionTiming {
    int stopShortMs = 300;
    int stopFinalMs = 1900;
    // A dump line is waited for in polls of up to linePollMs, at most
    // linePolls of them (over ten minutes): an instrument may pause in the
    // middle of its dump far longer than an answer time-out.
    int linePollMs = 100;
    int linePolls = 6480;
};

// Most records one binary transfer sends before the collection stops it:
// group 3 and group 4 measurements, and occurrences.
struct NativeTransferLimits {
    int group3Measurements = 22989;
    int group4Measurements = 22990;
    int occurrences = 3298;
};

// What a native collection came to.
struct NativeCollectionResult {
    bool ok = false; // the transfer ended where it should ("FIM", old records)
    bool cancelled = false;
    bool commError = false; // no answer, a short record or endless resends
    bool storeError = false;
    bool invalidDates = false;
    bool reachedEnd = false; // the instrument said "FIM" and nothing was left unread
    bool tooSoon = false;    // text models: less than ten minutes since the last collection
    int malformedLines = 0;
    int recordsRead = 0;
    StoreCounts counts;
    QDateTime newestStored;
};

// The reading side of `Coleta_Tenorix`. Text models (groups 1 to 3) dump
// their records as lines after "PRE"; their time stamps are counted from the
// computer's clock (groups 1 and 3) or from the stop line (group 2), so a dump
// is stored in one transaction or not at all: a cut dump read again would get
// other time stamps. Groups 1 and 3 store only the lines that follow what an
// earlier collection stored (NativeTextHistory). Binary models (group 3
// "QV7200R30" / "KPX720 30" and group 4 QV7300R): "EI" for the number of
// records (a progress scale only: an instrument may count short), "EXC" (then
// "ECC" for occurrences) and "OK" per record, newest first, until "FIM" or a
// record not later than the last collected date, or the most records a
// transfer takes. Records are committed as they arrive; the last collected
// date (`Reg~Pos.Grand_mDt`, `CH_mDt`) moves only when every transfer has
// reached "FIM" or what an earlier collection stored, so a transfer that was
// cut, or stopped at its record limit, is read again from the newest record
// and nothing older is skipped.
class NativeCollector {
public:
    // Records of one transaction.
    static constexpr int kBatch = 50;
    // Resends ("EE") of one record before the line is given up.
    static constexpr int kResendLimit = 5;

    NativeCollector(QString ref, QString firmware, db::Database& db);

    void setTiming(const NativeCollectionTiming& t) { m_timing = t; }
    void setLimits(const NativeTransferLimits& l) { m_limits = l; }
    void setCancelCheck(std::function<bool()> f) { m_cancel = std::move(f); }
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setStatusLine(std::function<void(const QString&)> f) { m_statusLine = std::move(f); }
    // Progress of the transfer: records read of those expected (the record
    // count of "EI", or the fixed scale of a text dump).
    void setProgress(std::function<void(int done, int total)> f) { m_progress = std::move(f); }
    // Panel "stat" shows the count of records read.
    void setPanels(StatusPanels* panels) { m_panels = panels; }

    NativeCollectionResult run();

    // The stop sequence that ends a transfer in progress.
    void stopTransfer();

private:
    enum class Step { Ok, NoAnswer, Cancelled, StoreFailed };
    // One binary transfer, newest record first, until "FIM", a record already
    // collected, or `limit` records; `expected` (from "EI") only scales the
    // progress. *complete tells whether it ended on "FIM" or an old record,
    // that is whether everything newer than the last collected date is stored.
    Step transfer(const QByteArray& start, int limit, int expected, bool* complete);
    Step textDump(int group);
    // The next line of a text dump (CR LF removed), "FIM" at its end, or
    // nullopt on cancel or when the line stays silent for all its polls.
    std::optional<QByteArray> nextLine(QByteArray& buffer);
    // Groups 1 and 3: the new lines of a dump, dated (NativeTextHistory);
    // false when the stored records cannot be read.
    bool datedFromHistory(const QList<std::optional<CollectedRecord>>& lines, const QDateTime& now,
                          QList<CollectedRecord>& records);
    int expectedRecords(bool occurrences, int cap);
    bool cancelled() const;
    bool flush(QList<CollectedRecord>& batch, bool final);
    void reportRecord(int done, int total);

    QString m_ref;
    QString m_firmware;
    db::Database& m_db;
    RecordStore m_store;
    NativeBinaryLayout m_layout;
    NativeCollectionTiming m_timing;
    NativeTransferLimits m_limits;
    std::function<bool()> m_cancel;
    std::function<QDateTime()> m_now;
    std::function<void(const QString&)> m_statusLine;
    std::function<void(int, int)> m_progress;
    StatusPanels* m_panels = nullptr;
    QDateTime m_lastCollected;
    NativeCollectionResult m_result;
};

} // namespace qv::collection

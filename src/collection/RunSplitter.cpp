/*
 * Splits a portable analyzer's unassigned rows, in date and code order, into recording runs. Both
 * splitters walk the rows once, plus one extra pass past the end that closes any run still open.
 * They carry the current start, end, run code and open flag, and append a run when a closing row
 * arrives while a run is open. rowCodes gets one entry per row, so it lines up with the input
 * rows.
 */
#include "collection/RunSplitter.h"

namespace qv::collection {

namespace {
constexpr char kLocationCode[] = "54";
} // namespace

QString nextRunCode(const QString& code) {
    // The code is padded with "0" or cut to three characters first. Example: "A01" gives "B01";
    // "Z01" gives "Z11", because its first character is "Z".
    QString next = code.leftJustified(3, u'0', true);
    const int which = next[1] == u'Z' ? 2 : next[0] == u'Z' ? 1 : 0;
    next[which] = QChar(next[which].unicode() + 1);
    return next;
}

RunSplit splitNative(const QList<RunRow>& rows) {
    RunSplit out;
    if (rows.isEmpty()) {
        return out;
    }
    QDateTime start = rows.first().data;
    QDateTime end = start;
    bool open = rows.first().codigo == u"01";
    QString code = QStringLiteral("A01");
    bool afterEnd = false;
    // Trace: rows 01@t0, 10@t1, 26@t2, 01@t3 give run A01 from t0 to t1 and run B01 from t2 to t3,
    // with rowCodes A01, A01, B01, B01.
    for (qsizetype i = 0; i <= rows.size(); ++i) {
        const bool atEnd = i == rows.size();
        // The close is tested before the row is processed, so a "27" row is still its run's end,
        // and a "26" row belongs to the next run.
        const bool close = atEnd || afterEnd || rows[i].codigo == u"26";
        if (close && open) {
            out.runs.append(Run{start, end, code, {}, QStringLiteral(" ")});
            open = false;
        }
        if (atEnd) {
            break;
        }
        const RunRow& row = rows[i];
        if (afterEnd) {
            start = row.data;
        }
        if (row.codigo == u"01") {
            open = true;
        }
        if (row.codigo == u"26") {
            start = row.data;
            // Only "26" advances the code; rows after a "27" keep the current run code.
            code = nextRunCode(code);
        }
        afterEnd = row.codigo == u"27";
        end = row.data;
        out.rowCodes << code;
    }
    return out;
}

RunSplit splitModbus(const QList<RunRow>& rows, const QString& eveStart, const QString& eveEnd) {
    RunSplit out;
    if (rows.isEmpty()) {
        return out;
    }
    QDateTime start = rows.first().data;
    QDateTime end = start;
    bool open = rows.first().codigo == u"01";
    QString code = QStringLiteral("A01");
    QString location;
    QString ligacao = QStringLiteral(" ");
    bool afterEnd = false;
    for (qsizetype i = 0; i <= rows.size(); ++i) {
        const bool atEnd = i == rows.size();
        const bool close = atEnd || afterEnd || rows[i].codigo == eveStart;
        if (close && open) {
            out.runs.append(Run{start, end, code, location, ligacao});
            open = false;
        }
        if (atEnd) {
            break;
        }
        const RunRow& row = rows[i];
        if (afterEnd) {
            start = row.data;
        }
        if (row.codigo == u"01") {
            open = true;
        } else if (row.codigo == eveStart) {
            start = row.data;
            code = nextRunCode(code);
            // The location resets at each new start, so a run only gets text read after its own
            // start.
            location.clear();
        } else if (row.codigo == QLatin1String(kLocationCode)) {
            location = row.location;
            // No run opened since the last one closed: the text names that one.
            if (!open && !out.runs.isEmpty() && out.runs.last().code == code) {
                out.runs.last().location = location;
            }
        } else if (row.codigo != eveEnd) {
            open = true;
        }
        afterEnd = row.codigo == eveEnd;
        // Location rows get "XYZ" and leave end and ligacao untouched, so a run's end is its last
        // measured row.
        if (row.codigo == QLatin1String(kLocationCode)) {
            out.rowCodes << QString::fromLatin1(kLocationClient);
            continue;
        }
        // A blank ligacao keeps the previous one, so each run carries the last non-blank value
        // seen, starting from " ".
        if (!row.ligacao.isEmpty()) {
            ligacao = row.ligacao;
        }
        end = row.data;
        out.rowCodes << code;
    }
    return out;
}

} // namespace qv::collection

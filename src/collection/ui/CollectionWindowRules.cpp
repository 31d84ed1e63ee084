/*
 * Window-free rules behind the collection window: the text of an instrument list entry and its
 * parsing, counting a selection string, which paths reach an instrument for its medium, log-line
 * text and the size-capped collection log file, and the automatic collection countdown. listPaths
 * and reachable apply the same cases, so an instrument is reachable exactly when its path list is
 * non-empty. The schedule functions change the AutoSchedule, and in scheduleAfterClose also the
 * CallIn, passed in by reference.
 */
#include "collection/ui/CollectionWindowRules.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace qv::collection {

namespace {
// Used when the interval is 0; scheduleAfterClose reads the interval as minutes.
constexpr int kIntervalWhenUnset = 1800;
constexpr int kCountdownLead = 10;

bool callsIn(const QString& medium) {
    return medium == QLatin1String("G") || medium == QLatin1String("M");
}

bool socketConnected(int porta, const QList<ListenerConnection>& table) {
    for (const ListenerConnection& c : table) {
        if (c.connected && c.port == porta) {
            return true;
        }
    }
    return false;
}
} // namespace

QString listText(const QString& serie, const QString& ref) {
    // Always 21 characters: the first 9 of serie padded right, " - ", and the last 9 of ref
    // right-aligned, so parseListText recovers both by position. Example: "AB123" and "77" give
    // "AB123" plus four blanks, " - ", seven blanks and "77".
    return serie.left(9).leftJustified(9) + QStringLiteral(" - ") + ref.right(9).rightJustified(9);
}

void parseListText(const QString& text, QString* serie, QString* ref) {
    *serie = text.left(9).trimmed();
    *ref = text.right(9).trimmed();
}

int selectionCount(const QString& selection) {
    if (selection.isEmpty()) {
        return 0;
    }
    // Counts the fields between a leading and a trailing "|": "|a|b|" splits into four parts and
    // gives 2; a text without separators gives 0.
    return std::max(0, static_cast<int>(selection.split(u'|').size()) - 2);
}

QStringList listPaths(const QString& medium, int porta, const QList<ListenerConnection>& table,
                      const CallIn& callIn) {
    if (callIn.active) {
        if (medium == QLatin1String("G") && porta == callIn.port) {
            return {QString::number(porta)};
        }
        return {};
    }
    if (medium == QLatin1String("S")) {
        return {QStringLiteral("0")};
    }
    if (medium == QLatin1String("T")) {
        return {QString::number(porta)};
    }
    QStringList paths;
    // Gives one path per matching connected entry, so the port can appear more than once; media
    // other than S, T, G and M give no path.
    if (callsIn(medium)) {
        for (const ListenerConnection& c : table) {
            if (c.connected && c.port == porta) {
                paths << QString::number(porta);
            }
        }
    }
    return paths;
}

bool reachable(const QString& medium, int porta, const QList<ListenerConnection>& table,
               const CallIn& callIn) {
    // A run started by a modem's call serves that modem's instruments only,
    // as the list does, while the connection is there.
    if (callIn.active) {
        return medium == QLatin1String("G") && porta == callIn.port;
    }
    if (medium == QLatin1String("S") || medium == QLatin1String("T")) {
        return true;
    }
    return callsIn(medium) && socketConnected(porta, table);
}

QString logLine(const QString& text, const QDateTime& when) {
    const QLocale locale = QLocale::system();
    return text + u' ' + locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(when.time(), QLocale::ShortFormat);
}

QString collectionLogSeparator() {
    return QString(41, u'*');
}

bool appendCollectionLog(const QString& path, const QStringList& lines, QString* error) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8() + '\n';
    }
    const QByteArray separator = collectionLogSeparator().toLatin1() + '\n';
    bytes += separator;
    QFile f(path);
    // The caller's lines and the separator go out in one append. On a failed open or a short
    // write, the file's error text goes to `error` when it is given.
    if (!f.open(QIODevice::Append) || f.write(bytes) != bytes.size()) {
        if (error != nullptr) {
            *error = f.errorString();
        }
        return false;
    }
    f.close();
    // Once the file is past the limit, it is truncated to a single separator line, so the whole
    // log is dropped, including the block just written.
    if (f.size() <= kCollectionLogLimit) {
        return true;
    }
    QFile again(path);
    if (!again.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        again.write(separator) != separator.size()) {
        if (error != nullptr) {
            *error = again.errorString();
        }
        return false;
    }
    return true;
}

void nudgeCountdown(AutoSchedule& schedule) {
    if (schedule.interval == 0) {
        schedule.interval = kIntervalWhenUnset;
    }
    // Example: a countdown of 3 becomes 13; a countdown of 10 or more is left alone.
    if (schedule.countdown < kCountdownLead) {
        schedule.countdown += kCountdownLead;
    }
}

void scheduleAfterClose(AutoSchedule& schedule, CallIn& callIn) {
    if (schedule.interval == 0) {
        schedule.interval = kIntervalWhenUnset;
    }
    // Ending a modem's call run only nudges the pending countdown. Otherwise the countdown
    // restarts at the full interval in seconds: 30 minutes gives 1800, and an unset interval gives
    // 108000.
    if (callIn.active) {
        callIn.active = false;
        if (schedule.countdown < kCountdownLead) {
            schedule.countdown += kCountdownLead;
        }
    } else {
        // A 32-bit interval in minutes can exceed an int of seconds.
        schedule.countdown = static_cast<int>(
            std::clamp<qint64>(qint64(schedule.interval) * 60, 0, std::numeric_limits<int>::max()));
    }
}

} // namespace qv::collection

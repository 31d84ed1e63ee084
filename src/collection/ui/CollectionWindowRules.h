#pragma once

#include "comm/ListenerTable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The collection window's rules that need no widget: the list text of an
// instrument, which instruments the list offers and which ones an automatic run
// can reach, the automatic run's log file, and the schedule of the automatic
// collection.
namespace qv::collection {

// `Serie` left-aligned in 9, " - ", `Ref` right-aligned in 9.
QString listText(const QString& serie, const QString& ref);
// Serial from the first 9 characters, reference from the last 9, trimmed.
void parseListText(const QString& text, QString* serie, QString* ref);

// Entries of an automatic selection ("|A|B|" holds 2); 0 for an empty one.
int selectionCount(const QString& selection);

// What the listener tells about incoming calls.
struct CallIn {
    bool active = false; // a GPRS modem called on a port from 3500 to 4000
    int port = 0;
};

// The path values under which an instrument appears in the list, one entry per
// time it is listed: "0" for the serial medium, its port for a gateway the
// program calls, and its port once per connected listener socket on that port
// for devices that call the program. During a GPRS call-in only the modem's
// instruments (medium "G" on the call-in port) are listed.
QStringList listPaths(const QString& medium, int porta, const QList<ListenerConnection>& table,
                      const CallIn& callIn);

// Whether an automatic run can reach an instrument now: by the same rule as
// the list (during a GPRS call-in, only the modem's instruments).
bool reachable(const QString& medium, int porta, const QList<ListenerConnection>& table,
               const CallIn& callIn);

// One line of the automatic run's message log: text, date and time in the
// system's short formats.
QString logLine(const QString& text, const QDateTime& when = QDateTime::currentDateTime());

// The automatic runs' log file keeps growing until it passes this size; then
// only the closing line of asterisks is kept.
inline constexpr qint64 kCollectionLogLimit = 1024000;
QString collectionLogSeparator(); // 41 asterisks
// Appends the lines and the separator to the log file at `path`, then applies
// the size limit. False with a reason when the file cannot be written.
bool appendCollectionLog(const QString& path, const QStringList& lines, QString* error = nullptr);

// Periodic collection: the interval in minutes ("AutoEquip6") and the
// countdown in seconds.
struct AutoSchedule {
    int interval = 0;
    int countdown = 0;
};
// Start and cancel keep a pending periodic run from firing at once.
void nudgeCountdown(AutoSchedule& schedule);
// Closing the window: after a GPRS call-in the mark is cleared and the run
// follows soon; otherwise the countdown restarts from the interval.
void scheduleAfterClose(AutoSchedule& schedule, CallIn& callIn);

} // namespace qv::collection

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// Splitting a portable analyzer's unassigned records into recording runs,
// each to be assigned to a client and a location.
namespace qv::collection {

// One unassigned `Medidas` row, in the order Data, Codigo.
struct RunRow {
    QDateTime data;
    QString codigo;
    QString location; // code "54" (ModBus): the location text
    QString ligacao;
};

struct Run {
    QDateTime start;
    QDateTime end;
    QString code; // "A01", "B01", ...
    QString location;
    QString ligacao;

    bool operator==(const Run&) const = default;
};

struct RunSplit {
    QList<Run> runs;
    // The client code each row gets: its run code, or "XYZ" for location rows.
    QStringList rowCodes;
};

// Client code of location rows (deleted with the other unassigned rows).
inline constexpr char kLocationClient[] = "XYZ";

// The code after `code`: the third character advances when the second is
// "Z", else the second when the first is "Z", else the first (A01, B01, ...,
// Z01, Z11, ...).
QString nextRunCode(const QString& code);

// Native collections: "01" opens a run, "26" starts a new one, the row after a
// "27" starts again.
RunSplit splitNative(const QList<RunRow>& rows);

// ModBus collections, with the model's start and end events: `eveStart`
// starts a new run, the row after `eveEnd` starts again, code "54" names the
// location of the open run (or of the run just closed), any other code opens
// the run.
RunSplit splitModbus(const QList<RunRow>& rows, const QString& eveStart, const QString& eveEnd);

} // namespace qv::collection

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

// What a decoded instrument record becomes in the instrument database: the row
// keys and field values of `Medidas` (or `med_consumos`) and of `CH`. Decoders
// fill it; the store writes it.
namespace qv::collection {

// Field name and value pairs of one row, in the order they are written.
using FieldValues = QList<std::pair<QString, QVariant>>;

// The value of `name` (case-insensitive) in `fields`; invalid when absent.
QVariant fieldValue(const FieldValues& fields, const QString& name);

struct CollectedRecord {
    enum class Kind {
        Empty,       // never written (all 0xFF)
        Erased,      // erased memory (date 255/255/255)
        Measurement, // a `Medidas` row (and, for native records, a `CH` row)
        Consumption, // a `med_consumos` row
        Harmonic,    // part of the `CH` row of its date
    };
    Kind kind = Kind::Measurement;
    // Invalid when the date bytes do not make a date.
    QDateTime data;
    // Two digits ("01" for an ordinary record).
    QString codigo;
    // `Medidas` / `med_consumos` fields other than Cliente, Data and Codigo.
    FieldValues values;
    // `CH` fields other than Cliente and Data; empty when the record has none.
    FieldValues harmonics;
    // Connection letter of the record ("Y", "D", a blank; "@" for an occurrence
    // whose probe code is unknown).
    QString ligacao;
    // Code "54" carries the text of the measurement location.
    QString location;
    // The record cannot be scaled (unknown probe code).
    bool unusable = false;

    bool isBlank() const { return kind == Kind::Empty || kind == Kind::Erased; }
};

// Date of six bytes day, month, two-digit year, hour, minute, second; invalid
// when they do not form a date. Two-digit years are 2000-2099
// (instrumentYear).
QDateTime recordDate(int day, int month, int year, int hour, int minute, int second);

// The six date bytes of a time stamp (day, month, year % 100, hour, minute,
// second), as instruments store it.
QByteArray recordDateBytes(const QDateTime& when);

// Two-digit record code ("01", "26", "72").
QString recordCode(int code);

} // namespace qv::collection

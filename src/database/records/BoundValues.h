#pragma once

#include <QString>
#include <QVariant>

namespace qv::records {

// Text shown in an input bound to a field of engine type `type`, and back.
// Numbers use the decimal comma; dates read and write "dd/MM/yyyy" with the
// time "HH:mm:ss" when it is not midnight, always with the four-digit year.

QString textFromValue(const QVariant& value, int type);

// The value to store for the typed text. An empty date, and an empty or blank
// number, give null. `ok` is false when the text does not read as the type.
QVariant valueFromText(const QString& text, int type, bool* ok);

// Blank test shared by the framework and the grids: null, a text empty after
// trimming, a date not later than 1 February 100, or a number equal to 0.
bool isBlankValue(const QVariant& value);

} // namespace qv::records

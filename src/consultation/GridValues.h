#pragma once

#include <QByteArray>
#include <QString>

namespace qv::consultation {

// The text of a number as the grid and the exports write it: whole numbers in
// full, single-precision fields with the shortest text that reads back as the
// same single, doubles as the shortest double. `decimal` replaces the point.
void appendNumber(QByteArray& out, double value, int fieldType, char decimal = '.');
void appendInteger(QByteArray& out, qint64 value);
QString numberText(double value, int fieldType, QChar decimal = u'.');

} // namespace qv::consultation

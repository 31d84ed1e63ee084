#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

// Conversions applied to instrument data. Pure functions: bytes or values in,
// values out; byte strings carry one byte per element.
namespace qv {

// Unsigned big-endian value of the first min(size, 4) bytes; empty gives 0.
// Returned in 64 bits so that four bytes with the top bit set keep every term.
qint64 GeraValorLong(const QByteArray& bytes);

// Digits of |trunc(number)| in base 2..36, most significant first; "0" for 0;
// "" for a base out of range.
QString ConvertDecToBaseN(double number, int base);
// Decimal text of a base-N digit string (upper-case digits; any other
// character counts as -1); "" for a base out of range.
QString ConvertBaseNToDec(const QString& text, int base);

// Eight characters, character 1 is bit 0 ("01100000" for 6).
QString BitsByte(int value);

// The value as single precision when it is a number or numeric text, else 0.
float ValorSimples(const QVariant& value);

// Rounds at the fifth decimal and then cuts to two (Trunca2) or three
// (Trunca3) decimals.
float Trunca2(double value);
float Trunca3(double value);

// Six-character power-factor text: "+0.923", "-0.500", " 1.000".
QString FormataFP(double pf);

// The first when strictly greater (smaller) than the second, else the second.
double Maximo(double a, double b);
double Minimo(double a, double b);

// Harmonic analysis of one waveform record. Records shorter than 150 samples
// are repaired in place (out-of-range samples take the previous value).
// harmonics receives 49 values in percent of the fundamental (index 0 = 100);
// returns the total harmonic distortion in percent. With diagnosticFile set and
// a distortion above 10 % the record is appended to that file.
float GeraCH(QList<int>& samples, QList<float>& harmonics, const QString& diagnosticFile = {});

// Date plus a possibly shortened time text ("14", "14:3", "14:30:"); an invalid
// time gives midnight.
QDateTime DataHora(const QDate& date, const QString& time);

// Value with trailing blanks removed, padded with fill and cut to width.
QString CompletaDir(const QString& value, int width, QChar fill);

// True when every character is allowed in an instrument or file name.
bool NomeValido(const QString& text);

// Upper-case hexadecimal of value left-padded with "0" to width; longer results
// keep their last width digits.
QString Hexa(qint64 value, int width);

// Each byte as two hexadecimal digits and a blank ("01 03 00 16 ").
QString ConvHLinha(const QByteArray& bytes);

// Each byte as three decimal digits and a comma ("001,003,").
QString ListaCodigos(const QByteArray& bytes);

} // namespace qv

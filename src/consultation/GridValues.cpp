/*
 * Writes numbers as ASCII text with std::to_chars, so the output does not depend on the locale. A
 * given decimal character then replaces the point. numberText wraps appendNumber into a QString.
 */
#include "consultation/GridValues.h"

#include "database/engine/FieldTypes.h"

#include <charconv>
#include <cmath>

namespace qv::consultation {

void appendInteger(QByteArray& out, qint64 value) {
    // 24 characters hold any qint64, sign included.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr - buf);
}

void appendNumber(QByteArray& out, double value, int fieldType, char decimal) {
    char buf[40];
    std::to_chars_result r{};
    if (fieldType == db::dbSingle) {
        // Printing as a float gives single fields their short text: a single 0.1 prints "0.1", not
        // its double expansion.
        r = std::to_chars(buf, buf + sizeof buf, float(value));
    } else if (fieldType != db::dbDouble && fieldType != db::dbCurrency &&
               std::nearbyint(value) == value && std::fabs(value) < 9e15) {
        // Whole values below 9e15 convert exactly to qint64, so 3e15 prints in full digits instead
        // of the shortest form "3e+15".
        r = std::to_chars(buf, buf + sizeof buf, qint64(value));
    } else {
        r = std::to_chars(buf, buf + sizeof buf, value);
    }
    if (decimal != '.') {
        // The shortest form has at most one point, and only that point is replaced.
        for (char* p = buf; p != r.ptr; ++p) {
            if (*p == '.') {
                *p = decimal;
            }
        }
    }
    out.append(buf, r.ptr - buf);
}

QString numberText(double value, int fieldType, QChar decimal) {
    QByteArray b;
    appendNumber(b, value, fieldType, char(decimal.unicode()));
    return QString::fromLatin1(b);
}

} // namespace qv::consultation

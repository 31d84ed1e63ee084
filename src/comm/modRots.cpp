/*
 * Stateless conversion helpers for instrument data. They turn byte strings into integers and into
 * hexadecimal or decimal listings, convert base-N digit strings, truncate and format decimals,
 * complete time texts, check names, and run a Fourier-based harmonic analysis of a sampled
 * waveform. The digit alphabet kDigits is the only shared data, used both to write and to look up
 * digits, and Hexa builds on ConvertDecToBaseN. GeraCH is the only routine that writes to a file,
 * and it also rewrites its input record.
 */
#include "comm/modRots.h"

#include <QFile>
#include <QLocale>
#include <QTextStream>

#include <cmath>

namespace qv {

namespace {
// Each character's index is its digit value, so base 16 uses the first sixteen characters.
const QString kDigits = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Fixed-point text with a "." separator whatever the locale: the routines that
// cut characters off it rely on that layout.
QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

float cutDecimals(double value, int keep) {
    QString s = fixed(value, 5);
    // Five fixed decimals always leave five digits after the ".", so chopping 5 - keep leaves keep
    // decimals. Rounding happens at the fifth decimal first: 2.999996 gives "3.00000" and then
    // "3.00", while 3.14159 gives "3.14".
    s.chop(5 - keep);
    return s.toFloat();
}
} // namespace

qint64 GeraValorLong(const QByteArray& bytes) {
    qint64 v = 0;
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4);
    for (qsizetype i = 0; i < n; ++i) {
        // Big-endian: the bytes 01 02 give 1*256 + 2 = 258.
        v = v * 256 + static_cast<quint8>(bytes.at(i));
    }
    return v;
}

QString ConvertDecToBaseN(double number, int base) {
    if (base < 2 || base > 36 || !std::isfinite(number)) {
        return {};
    }
    // The sign and the fraction are dropped, so -10.7 converts as 10.
    double v = std::fabs(std::trunc(number));
    if (v == 0) {
        return QStringLiteral("0");
    }
    QString out;
    while (v >= 1) {
        // fmod stays within [0, base) even where v is too large for an int.
        const double r = std::fmod(v, base);
        out.prepend(kDigits.at(std::clamp(static_cast<int>(r), 0, base - 1)));
        // Worked case: 255 in base 16 gives r = 15 ("F") and v = 15, then r = 15 ("F") and v = 0,
        // which yields "FF".
        v = std::floor(v / base);
    }
    return out;
}

QString ConvertBaseNToDec(const QString& text, int base) {
    if (base < 2 || base > 36) {
        return {};
    }
    double sum = 0;
    double weight = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        // Reads from the last character with weights 1, base, base², and so on: "1F" in base 16
        // gives 15*1 + 1*16 = 31.
        sum += static_cast<double>(kDigits.indexOf(text.at(i))) * weight;
        weight *= base;
    }
    // Printed with no decimals, so large sums appear as plain digits rather than in exponent form.
    return QString::number(sum, 'f', 0);
}

QString BitsByte(int value) {
    QString out(8, u'0');
    for (int bit = 0; bit < 8; ++bit) {
        // Bit 0 goes to the first character, so the text reads least significant bit first; bits
        // above 7 are ignored.
        if (value & (1 << bit)) {
            out[bit] = u'1';
        }
    }
    return out;
}

float ValorSimples(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return 0.0f;
    }
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString s = value.toString().trimmed();
        bool ok = false;
        // Text that the system locale rejects is tried again in the C locale, which uses "." as
        // the decimal separator.
        float f = QLocale::system().toFloat(s, &ok);
        if (!ok) {
            f = QLocale::c().toFloat(s, &ok);
        }
        // Unparsable text, infinity and NaN all give 0.
        return ok && std::isfinite(f) ? f : 0.0f;
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok && std::isfinite(d) ? static_cast<float>(d) : 0.0f;
}

float Trunca2(double value) {
    return cutDecimals(value, 2);
}

float Trunca3(double value) {
    return cutDecimals(value, 3);
}

QString FormataFP(double pf) {
    // "00.0000" keeps a leading "-" for negatives: "-00.9234".
    QString s = fixed(std::fabs(pf), 4);
    // Absolute value at four decimals, zero-padded to seven characters: 0.9234 gives "0.9234" and
    // then "00.9234".
    if (s.size() < 7) {
        s.prepend(QString(7 - s.size(), u'0'));
    }
    const bool negative = std::signbit(pf) && pf != 0.0;
    QString result;
    if (negative) {
        s.prepend(u'-');
        // "-00.9234" gives left(2) "-0", then ".", then mid(4,3) "923", which yields "-0.923".
        result = s.left(2) + u'.' + s.mid(4, 3);
    } else {
        // "00.9234" gives "00.923" and right(5) "0.923", so the result is "+0.923". For exactly
        // 1.0, "01.0000" gives " 1.000", with a blank in place of the sign.
        const QString t = s.left(2) + u'.' + s.mid(3, 3);
        result = (pf == 1.0 ? QStringLiteral(" ") : QStringLiteral("+")) + t.right(5);
    }
    const QString trimmed = result.trimmed();
    // A magnitude that rounds to zero, such as 0.0001, 0 or -0.0001, is shown as unity, " 1.000".
    if (trimmed == QLatin1String("+0.000") || trimmed == QLatin1String("-0.000")) {
        return QStringLiteral(" 1.000");
    }
    return result;
}

double Maximo(double a, double b) {
    // Ties give b; a NaN in either argument makes the comparison false, so b is returned.
    return a > b ? a : b;
}

double Minimo(double a, double b) {
    return a < b ? a : b;
}

float GeraCH(QList<int>& samples, QList<float>& harmonics, const QString& diagnosticFile) {
    const qsizetype n = samples.size();
    if (harmonics.size() < 49) {
        // At least 49 entries always exist and the first 49 are zeroed, so each early return
        // leaves zeros in them.
        harmonics.resize(49);
    }
    std::fill(harmonics.begin(), harmonics.begin() + 49, 0.0f);
    if (n == 0) {
        // No record: nothing to analyse (the plain formula would divide by zero).
        return 0.0f;
    }
    if (n < 150) {
        // Starts at 1, so each repair copies the already-repaired previous sample; sample 0 itself
        // is never changed. Values below 255 or above 3800 are the ones replaced.
        for (qsizetype j = 1; j < n; ++j) {
            if (samples[j] < 255) {
                samples[j] = samples[j - 1];
            }
            if (samples[j] > 3800) {
                samples[j] = samples[j - 1];
            }
        }
    }
    QList<double> x(n + 1);
    for (qsizetype j = 0; j < n; ++j) {
        x[j] = samples[j];
    }
    // x[n] repeats the first sample, so the difference loop also wraps from the last sample back
    // to the first.
    x[n] = samples[0];
    const double pi = 3.1415926536;
    const double w = 2 * pi / static_cast<double>(n);
    double amp[50] = {};
    double distortion = 0;
    for (int h = 1; h <= 49; ++h) {
        double a = 0;
        double b = 0;
        for (qsizetype k = 1; k <= n; ++k) {
            // Each harmonic's coefficients come from successive sample differences scaled by
            // 1/(2πh), projected onto sin and cos of h·w·k; amp[h] is the length of the (a, b)
            // pair.
            const double d = (x[k] - x[k - 1]) / (2 * pi * h);
            a += d * std::sin(h * w * static_cast<double>(k));
            b += d * std::cos(h * w * static_cast<double>(k));
        }
        a *= -2;
        b *= 2;
        amp[h] = std::sqrt(a * a + b * b);
        if (h > 1) {
            // Only harmonics 2 to 49 add to distortion. For example, amp[1] = 10 and amp[3] = 1
            // with all others 0 give sqrt(1)*100/10 = 10 %.
            distortion += a * a + b * b;
        }
    }
    if (amp[1] == 0) {
        // A flat record has no fundamental; returning here avoids dividing by zero and leaves
        // every harmonic at 0.
        return 0.0f;
    }
    for (int h = 1; h <= 49; ++h) {
        harmonics[h - 1] = static_cast<float>(amp[h] * 100 / amp[1]);
    }
    const float thd = static_cast<float>(std::sqrt(distortion) * 100 / amp[1]);
    // Only distortions strictly above 10 % are written, and the record written is the repaired
    // one. A file that cannot be opened is skipped without any error being reported.
    if (!diagnosticFile.isEmpty() && thd > 10) {
        QFile f(diagnosticFile);
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream out(&f);
            out << "\nARH=" << thd << "\n\n\n" << n << '\n';
            for (const int s : samples) {
                out << s << '\n';
            }
        }
    }
    return thd;
}

QDateTime DataHora(const QDate& date, const QString& time) {
    QString t = time.trimmed();
    // Short texts are completed so that "14" gives "14:00", "14:" gives "14:00", "14:3" gives
    // "14:30" and "14:30:" gives "14:30:00"; a five-character text is left as it is.
    if (t.size() <= 2) {
        t += QStringLiteral(":00");
    } else if (t.size() <= 3) {
        t += QStringLiteral("00");
    } else if (t.size() <= 4) {
        t += u'0';
    } else if (t.size() == 6) {
        t += QStringLiteral("00");
    }
    QTime parsed;
    const QStringList parts = t.split(u':');
    if (parts.size() >= 2 && parts.size() <= 3) {
        bool ok1 = false;
        bool ok2 = false;
        bool ok3 = true;
        const int h = parts[0].toInt(&ok1);
        const int m = parts[1].toInt(&ok2);
        const int s = parts.size() == 3 ? parts[2].toInt(&ok3) : 0;
        if (ok1 && ok2 && ok3) {
            // QTime rejects out-of-range parts such as 25:00, and an invalid time falls back to
            // midnight below.
            parsed = QTime(h, m, s);
        }
    }
    if (!parsed.isValid()) {
        parsed = QTime(0, 0, 0);
    }
    return QDateTime(date, parsed);
}

QString CompletaDir(const QString& value, int width, QChar fill) {
    QString v = value;
    // Only trailing blanks are removed; leading ones are kept. "ab  " with width 5 and fill '*'
    // gives "ab***", and a negative width gives "".
    while (!v.isEmpty() && v.back() == u' ') {
        v.chop(1);
    }
    return (v + QString(std::max(width, 0), fill)).left(std::max(width, 0));
}

bool NomeValido(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The range 192 to 253 is the Latin-1 block from À to ý. Empty text passes.
        const bool ok = u == u' ' || u == u'-' || u == u'.' || u == u'_' ||
                        (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'a' && u <= u'z') || (u >= 192 && u <= 253);
        if (!ok) {
            return false;
        }
    }
    return true;
}

QString Hexa(qint64 value, int width) {
    // The sign is dropped by the conversion. Hexa(10, 4) gives "000A", and Hexa(300, 2) gives "2C"
    // from "12C".
    const QString h = ConvertDecToBaseN(static_cast<double>(value), 16);
    if (h.size() >= width) {
        return h.right(width);
    }
    return QString(width - h.size(), u'0') + h;
}

QString ConvHLinha(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        out += Hexa(static_cast<quint8>(c), 2) + u' ';
    }
    return out;
}

QString ListaCodigos(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size() * 4);
    for (const char c : bytes) {
        out += QStringLiteral("%1,").arg(static_cast<quint8>(c), 3, 10, QChar(u'0'));
    }
    return out;
}

} // namespace qv

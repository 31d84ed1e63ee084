/*
 * Stores text settings by section and key, either in the native QSettings store or in an INI file
 * chosen by setSettingsFile() or an environment variable. Every read, write, removal and check
 * opens a fresh store through openStore(), so a change of settings file takes effect on the next
 * call. Each write or removal is synced to disk at once. Typed reads go through readSetting() and
 * then the tolerant parsers, which accept "." or "," as the decimal mark and turn anything
 * unreadable or out of range into 0. Writes format numbers as plain text that those parsers can
 * read back.
 */
#include "core/Settings.h"

#include "core/SettingKeys.h"

#include <QFile>
#include <QLocale>
#include <QSettings>

#include <cmath>
#include <limits>
#include <memory>

namespace qv {

namespace {
// Function-local static holding the file set by setSettingsFile(); empty means none was set.
QString& overrideFile() {
    static QString file;
    return file;
}

// A file name from settingsFile() selects the INI store. Otherwise the native per-user store is
// used, under organisation and application "QVPROG".
std::unique_ptr<QSettings> openStore() {
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("QVPROG"), QStringLiteral("QVPROG"));
}

// QSettings treats "/" as a group separator; our names never hold one, but a
// window name or a text-table key must not silently create a subgroup.
QString path(const QString& section, const QString& key) {
    // Section "a/b" with key "c" becomes "a_b/c", so a slash in a name never creates a nested
    // group.
    QString s = section;
    QString k = key;
    s.replace(u'/', u'_');
    k.replace(u'/', u'_');
    return s + u'/' + k;
}

// Parses a decimal number written with "." or "," as separator, with optional
// blanks around it and a sign; no thousands separators, no exponent.
bool parseDecimal(const QString& text, double* value) {
    QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    // The comma becomes a point first, so "1,5" and "1.5" parse the same; the C locale used below
    // expects a point.
    t.replace(u',', u'.');
    int digits = 0;
    int points = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // Only ASCII digits count; any other Unicode digit makes the text fail.
        if (c.isDigit() && c.unicode() < 128) {
            ++digits;
        } else if (c == u'.') {
            ++points;
        } else if ((c == u'+' || c == u'-') && i == 0) {
            continue;
        } else {
            return false;
        }
    }
    // Rejects a bare sign or point, such as "-" or ".", and any text with more than one separator,
    // such as "1.2.3".
    if (digits == 0 || points > 1) {
        return false;
    }
    bool ok = false;
    *value = QLocale::c().toDouble(t, &ok);
    // Infinite or NaN results are refused, so the caller's fallback of 0 applies.
    return ok && std::isfinite(*value);
}

template <typename T> T toIntTolerant(const QString& text) {
    double v = 0;
    if (!parseDecimal(text, &v)) {
        return 0;
    }
    // Ties go to the even neighbour: "2,5" gives 2, "3.5" gives 4 and "-0.5" gives 0.
    const double r = std::nearbyint(v); // default rounding mode: half to even
    // Out-of-range values give 0 rather than being clamped: for qint16, "40000" reads as 0.
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max())) {
        return 0;
    }
    return T(r);
}
} // namespace

void setSettingsFile(const QString& iniPath) {
    overrideFile() = iniPath;
}

QString settingsFile() {
    // A file set in code wins over the environment variable.
    if (!overrideFile().isEmpty()) {
        return overrideFile();
    }
    return qEnvironmentVariable("QV_SETTINGS_FILE");
}

QString readSetting(const QString& section, const QString& key, const QString& defaultValue) {
    const auto store = openStore();
    // The QVariant is invalid only when the key is absent. A stored empty string is therefore
    // returned as "" and is not replaced by the default.
    const QVariant v = store->value(path(section, key));
    if (!v.isValid()) {
        return defaultValue;
    }
    // An INI value with a comma comes back as a list; the store holds only text.
    if (v.typeId() == QMetaType::QStringList) {
        // For example, a stored "0,00" comes back as two items and is joined back into "0,00".
        return v.toStringList().join(u',');
    }
    return v.toString();
}

QString readSetting(const QString& section, const QString& key) {
    // A missing key reads as setting::defaultValue(), which is "" for keys it does not know.
    return readSetting(section, key, setting::defaultValue(section, key));
}

void writeSetting(const QString& section, const QString& key, const QString& value) {
    const auto store = openStore();
    store->setValue(path(section, key), value);
    // Syncing after every write keeps the file current for the fresh store that any later call
    // opens.
    store->sync();
}

void removeSetting(const QString& section, const QString& key) {
    const auto store = openStore();
    store->remove(path(section, key));
    store->sync();
}

bool keepSettingsPrivate() {
    const auto store = openStore();
    // Synced first so that pending writes are in the file before its permissions change.
    store->sync();
    return QFile::setPermissions(store->fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

bool hasSetting(const QString& section, const QString& key) {
    // Unlike readSetting(), no default is involved: this is true only when the key is actually
    // stored.
    return openStore()->contains(path(section, key));
}

int readSettingInt(const QString& section, const QString& key, const QString& defaultValue) {
    // The value is parsed as a 16-bit integer, so anything outside -32768..32767 reads as 0 even
    // though the result is an int.
    return toInt16Tolerant(readSetting(section, key, defaultValue));
}

qint32 readSettingLong(const QString& section, const QString& key, const QString& defaultValue) {
    return toInt32Tolerant(readSetting(section, key, defaultValue));
}

float readSettingSingle(const QString& section, const QString& key, const QString& defaultValue) {
    return toSingleTolerant(readSetting(section, key, defaultValue));
}

bool readSettingFlag(const QString& section, const QString& key, const QString& defaultValue) {
    // The comparison is exact: " 1", "01" or "true" all read as false.
    return readSetting(section, key, defaultValue) == u"1";
}

void writeSettingFlag(const QString& section, const QString& key, bool on) {
    writeSetting(section, key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

void writeSettingNumber(const QString& section, const QString& key, qint64 value) {
    writeSetting(section, key, QString::number(value));
}

void writeSettingSingle(const QString& section, const QString& key, float value) {
    // singleText() never writes an exponent, so the tolerant reader can parse whatever is written
    // here.
    writeSetting(section, key, singleText(value));
}

int toInt16Tolerant(const QString& text) {
    return toIntTolerant<qint16>(text);
}

qint32 toInt32Tolerant(const QString& text) {
    return toIntTolerant<qint32>(text);
}

float toSingleTolerant(const QString& text) {
    double v = 0;
    if (!parseDecimal(text, &v)) {
        return 0.0f;
    }
    // Magnitudes beyond the float range give 0 instead of infinity.
    if (std::fabs(v) > double(std::numeric_limits<float>::max())) {
        return 0.0f;
    }
    return float(v);
}

QString singleText(float value) {
    // Seven significant digits: what a single-precision value really holds, so
    // 0.95f is written "0.95" and not "0.949999988".
    QString text = QLocale::c().toString(double(value), 'g', 7);
    if (text.contains(u'e')) {
        // The reading side takes no exponent: write very large or small values out.
        text = QLocale::c().toString(double(value), 'f', 9);
        // Trailing zeros, and then the point, are chopped only while a point remains, so integer
        // digits are never removed. For example, 1e-5f is written "0.000010000" and trimmed to
        // "0.00001".
        while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.'))) {
            text.chop(1);
        }
    }
    return text;
}

} // namespace qv

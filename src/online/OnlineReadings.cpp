/*
 * Saves and restores the online window's readings in an INI-form file, and builds the file names
 * used for it. saveReadings fills a fresh IniProfile section by section (EQUIP, GRAND, FO, CH,
 * DEMANDA, CONSUMO, OCORRE, BANCOS) and writes it. loadReadings reads the same keys back into a
 * local OnlineReadings and copies it out only on success. Lists travel as '|'-joined texts, and
 * numbers go through readingNumber and readingValue so either decimal separator reads back.
 * readingsSaveName and readingsLoadName turn the name the user chose into the path passed to these
 * two.
 */
#include "online/OnlineReadings.h"

#include "core/IniProfile.h"
#include "core/Paths.h"

#include <QFileInfo>
#include <QLocale>

namespace qv::online {

namespace {

// Keys of the six harmonic tables in array order: tables[0] is stored under TR and tables[5] under
// CT.
const char* const kTableKeys[] = {"TR", "TS", "TT", "CR", "CS", "CT"};
// At most this many entries per table are read back; any further ones are ignored.
constexpr int kMaxEntries = 26;

// Bank values as '|'-joined decimal integers, e.g. {12, 0, 7} gives "12|0|7"; an empty list gives
// empty text.
QString joined(const QList<qint64>& values) {
    QStringList parts;
    for (const qint64 v : values) {
        parts << QString::number(v);
    }
    return parts.join(u'|');
}

} // namespace

// Yields 35 keys: 19 for phase R, 6 each for S and T, and 4 for the totals. Save and load walk the
// same list, so the keys written and the keys read always match.
QStringList OnlineReadings::labelKeys() {
    QStringList keys;
    for (int i = 0; i <= 18; ++i) {
        keys << QStringLiteral("CpME_R-%1").arg(i);
    }
    for (const char* p : {"S", "T"}) {
        for (const int i : {0, 1, 2, 4, 5, 6}) {
            keys << QStringLiteral("CpME_%1-%2").arg(QLatin1String(p)).arg(i);
        }
    }
    for (const int i : {0, 4, 5, 6}) {
        keys << QStringLiteral("CpME_TOT-%1").arg(i);
    }
    return keys;
}

QString readingNumber(double value, QChar decimal) {
    // Up to 15 significant digits, then the separator is swapped: 2.5 with ',' gives "2,5".
    QString t = QString::number(value, 'g', 15);
    return t.replace(u'.', decimal);
}

double readingValue(const QString& text) {
    QString t = text.trimmed();
    // Either separator is accepted, so "2,5" and "2.5" both give 2.5. Empty or non-numeric text
    // gives 0, which is how missing keys read.
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0.0;
}

bool saveReadings(const QString& path, const OnlineReadings& r, QString* error) {
    // The separator comes from the current system locale, so the file holds that locale's
    // separator; readingValue accepts both on reading.
    const QChar d = QLocale().decimalPoint().at(0);
    // A fresh profile: the file is replaced whole, so no segment of an earlier
    // save can join the new samples.
    IniProfile ini;
    ini.setValue(QStringLiteral("EQUIP"), QStringLiteral("SERIE"), r.serie);
    ini.setValue(QStringLiteral("EQUIP"), QStringLiteral("REF"), r.ref);
    ini.setValue(QStringLiteral("EQUIP"), QStringLiteral("DATACOL"), r.dataCol);
    const QString grand = QStringLiteral("GRAND");
    // A label absent from the map is written as empty text, so every key appears in the file.
    for (const QString& key : OnlineReadings::labelKeys()) {
        ini.setValue(grand, key, r.labels.value(key));
    }
    ini.setValue(grand, QStringLiteral("ckX"), r.ckX ? QStringLiteral("1") : QStringLiteral("0"));
    ini.setValue(grand, QStringLiteral("botAlarme"), r.alarmTag);
    for (int j = 1; j <= 16; ++j) {
        ini.setValue(grand, QStringLiteral("botSD-%1").arg(j),
                     r.bankTags[static_cast<std::size_t>(j - 1)]);
    }
    for (int i = 1; i <= 6; ++i) {
        QStringList samples;
        for (const double v : r.charts[static_cast<std::size_t>(i - 1)]) {
            samples << readingNumber(v, d);
        }
        // Chart samples are written with setLongValue and read back with longValue; every other
        // key uses setValue.
        setLongValue(ini, QStringLiteral("FO"), QStringLiteral("OGRAF-%1").arg(i),
                     samples.join(u'|'));
    }
    for (int c = 0; c < 6; ++c) {
        QStringList entries;
        for (const float v : r.tables[static_cast<std::size_t>(c)]) {
            entries << readingNumber(static_cast<double>(v), d);
        }
        ini.setValue(QStringLiteral("CH"), QLatin1String(kTableKeys[c]), entries.join(u'|'));
    }
    const QString demanda = QStringLiteral("DEMANDA");
    const QString consumo = QStringLiteral("CONSUMO");
    // The demand limits and the integration are stored as the window's texts, unconverted.
    ini.setValue(demanda, QStringLiteral("NP"), r.peakLimit);
    ini.setValue(demanda, QStringLiteral("FP"), r.offPeakLimit);
    ini.setValue(demanda, QStringLiteral("II"), r.integration);
    ini.setValue(consumo, QStringLiteral("NP1"), r.leitura[0]);
    ini.setValue(consumo, QStringLiteral("NP2"), r.leitura[1]);
    ini.setValue(consumo, QStringLiteral("FP1"), r.leitura[2]);
    ini.setValue(consumo, QStringLiteral("FP2"), r.leitura[3]);
    // leitura[4] goes to DEMANDA, not CONSUMO like the other four; loadReadings reads it from the
    // same place.
    ini.setValue(demanda, QStringLiteral("KW"), r.leitura[4]);
    ini.setValue(QStringLiteral("OCORRE"), QStringLiteral("DATA"), r.occurrenceData);
    ini.setValue(QStringLiteral("OCORRE"), QStringLiteral("CODS"), r.codes.join(u'|'));
    ini.setValue(QStringLiteral("BANCOS"), QStringLiteral("DATA"), r.bankData);
    ini.setValue(QStringLiteral("BANCOS"), QStringLiteral("QT"), QString::number(r.bankCount));
    ini.setValue(QStringLiteral("BANCOS"), QStringLiteral("ACIONA"), joined(r.switchings));
    ini.setValue(QStringLiteral("BANCOS"), QStringLiteral("TEMPO"), joined(r.hours));
    return ini.save(path, error);
}

bool loadReadings(const QString& path, OnlineReadings* out, QString* error) {
    // A missing file fails before any parse, with the path itself as the error text.
    if (!QFileInfo::exists(path)) {
        if (error) {
            *error = path;
        }
        return false;
    }
    IniProfile ini;
    if (!ini.load(path, error)) {
        return false;
    }
    // Filled locally and copied out only at the end, so a failed load leaves the caller's readings
    // as they were.
    OnlineReadings r;
    r.serie = ini.value(QStringLiteral("EQUIP"), QStringLiteral("SERIE"));
    r.ref = ini.value(QStringLiteral("EQUIP"), QStringLiteral("REF"));
    r.dataCol = ini.value(QStringLiteral("EQUIP"), QStringLiteral("DATACOL"));
    const QString grand = QStringLiteral("GRAND");
    for (const QString& key : OnlineReadings::labelKeys()) {
        r.labels.insert(key, ini.value(grand, key));
    }
    r.ckX = ini.value(grand, QStringLiteral("ckX")) == u"1";
    r.alarmTag = ini.value(grand, QStringLiteral("botAlarme"));
    for (int j = 1; j <= 16; ++j) {
        r.bankTags[static_cast<std::size_t>(j - 1)] =
            ini.value(grand, QStringLiteral("botSD-%1").arg(j));
    }
    for (int i = 1; i <= 6; ++i) {
        // At most ten segments are joined, as the Windows program read them.
        const QString text =
            longValue(ini, QStringLiteral("FO"), QStringLiteral("OGRAF-%1").arg(i));
        // A text of one character or less leaves the chart empty. Otherwise each '|' piece becomes
        // one sample, with unreadable pieces read as 0.
        if (text.size() > 1) {
            for (const QString& v : text.split(u'|')) {
                r.charts[static_cast<std::size_t>(i - 1)] << readingValue(v);
            }
        }
    }
    for (int c = 0; c < 6; ++c) {
        const QStringList entries =
            ini.value(QStringLiteral("CH"), QLatin1String(kTableKeys[c])).split(u'|');
        // A missing key reads as empty text, which splits into one empty entry. Entry 0 then
        // becomes 0, and the rest keep the values r was built with.
        for (int k = 0; k < std::min<int>(static_cast<int>(entries.size()), kMaxEntries); ++k) {
            r.tables[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] =
                static_cast<float>(readingValue(entries.at(k)));
        }
    }
    const QString demanda = QStringLiteral("DEMANDA");
    const QString consumo = QStringLiteral("CONSUMO");
    r.peakLimit = ini.value(demanda, QStringLiteral("NP"));
    r.offPeakLimit = ini.value(demanda, QStringLiteral("FP"));
    r.integration = ini.value(demanda, QStringLiteral("II"));
    r.leitura[0] = ini.value(consumo, QStringLiteral("NP1"));
    r.leitura[1] = ini.value(consumo, QStringLiteral("NP2"));
    r.leitura[2] = ini.value(consumo, QStringLiteral("FP1"));
    r.leitura[3] = ini.value(consumo, QStringLiteral("FP2"));
    r.leitura[4] = ini.value(demanda, QStringLiteral("KW"));
    r.occurrenceData = ini.value(QStringLiteral("OCORRE"), QStringLiteral("DATA"));
    const QString codes = ini.value(QStringLiteral("OCORRE"), QStringLiteral("CODS"));
    // Example: the empty list saved as "00|  " may come back as "00|", and padding restores "00"
    // and "  ".
    if (!codes.isEmpty()) {
        // Codes are two characters; the INI layer trimmed a blank one.
        for (const QString& c : codes.split(u'|')) {
            r.codes << c.leftJustified(2, u' ');
        }
    }
    r.bankData = ini.value(QStringLiteral("BANCOS"), QStringLiteral("DATA"));
    // Read as a number and truncated, e.g. "3" gives 3, then clamped to 0..16. This count alone
    // decides how many bank entries follow.
    r.bankCount = std::clamp(
        static_cast<int>(readingValue(ini.value(QStringLiteral("BANCOS"), QStringLiteral("QT")))),
        0, 16);
    const QStringList aciona =
        ini.value(QStringLiteral("BANCOS"), QStringLiteral("ACIONA")).split(u'|');
    const QStringList tempo =
        ini.value(QStringLiteral("BANCOS"), QStringLiteral("TEMPO")).split(u'|');
    // Each bank takes one entry from each list; a list shorter than the count fills the rest with
    // 0.
    for (int j = 0; j < r.bankCount; ++j) {
        r.switchings << (j < aciona.size() ? static_cast<qint64>(readingValue(aciona.at(j))) : 0);
        r.hours << (j < tempo.size() ? static_cast<qint64>(readingValue(tempo.at(j))) : 0);
    }
    *out = r;
    return true;
}

QString readingsSaveName(const QString& chosen) {
    // Case-insensitive test of the last four characters: "dados.lon" stays as it is, "dados"
    // becomes "dados.LON", and "dados.txt" becomes "dados.txt.LON".
    return chosen.right(4).compare(u".LON", Qt::CaseInsensitive) == 0
               ? chosen
               : chosen + QStringLiteral(".LON");
}

QString readingsLoadName(const QString& chosen) {
    const QFileInfo info(chosen);
    // Only the file name part is searched for a dot, so a dot in a directory name does not count.
    // "dados.txt" keeps its suffix and is then refused.
    QString name = info.fileName().contains(u'.') ? chosen : chosen + QStringLiteral(".lon");
    if (name.right(4).compare(u".LON", Qt::CaseInsensitive) != 0) {
        return {};
    }
    // "leitura" names leitura.LON as well as leitura.lon, as on Windows.
    if (!QFileInfo::exists(name)) {
        // The result of the case-insensitive search is used only when it names an existing file;
        // otherwise the built name is returned unchanged.
        const QFileInfo n(name);
        const QString found = findFileNoCase(n.path(), n.fileName());
        if (QFileInfo::exists(found)) {
            name = found;
        }
    }
    return name;
}

} // namespace qv::online

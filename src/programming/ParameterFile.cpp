/*
 * Keeps a ParameterSet, together with the instrument's serial and reference, in an INI-style
 * ".PRS" file read and written through IniProfile. save writes fixed EQUIP, FUNC, COLCH, REG and
 * BANCOS keys plus numbered ROLL_VAL (spinner) and TEXT_VAL (box text) keys. load resets the
 * object, accepts only the keys save writes, checks the numbered entries against each other and
 * then reads the plain keys. validate compares the loaded reference and values with a connected
 * model.
 */
#include "programming/ParameterFile.h"

#include "core/IniProfile.h"
#include "core/Texts.h"

#include <QFileInfo>

namespace qv::programming {

namespace {

const QString kEquip = QStringLiteral("EQUIP");
const QString kRoll = QStringLiteral("ROLL_VAL");
const QString kText = QStringLiteral("TEXT_VAL");
// The window's boxes and spinners are numbered 0..82.
constexpr int kLastBox = 82;

struct ListKey {
    const char* section;
    const char* key;
    int id;
};

// The list and check controls, in the order they are written.
const ListKey kListKeys[] = {{"FUNC", "MODO", kMode},       {"REG", "CIRC", kCircular},
                             {"REG", "HORAROP", kSchedule}, {"BANCOS", "SEQ", kSequence},
                             {"EQUIP", "TPPONT", kProbe},   {"EQUIP", "MODMED", kMeasureMode}};

// Sections and keys the window writes besides the numbered ones.
bool knownPlainKey(const QString& section, const QString& key) {
    static const QStringList known{QStringLiteral("EQUIP/SERIE"),  QStringLiteral("EQUIP/REF"),
                                   QStringLiteral("EQUIP/VERSAO"), QStringLiteral("EQUIP/DATAPROG"),
                                   QStringLiteral("EQUIP/CLOCK"),  QStringLiteral("EQUIP/TPPONT"),
                                   QStringLiteral("EQUIP/MODMED"), QStringLiteral("FUNC/MODO"),
                                   QStringLiteral("COLCH/TENSAO"), QStringLiteral("COLCH/CORRENTE"),
                                   QStringLiteral("REG/CIRC"),     QStringLiteral("REG/HORAROP"),
                                   QStringLiteral("BANCOS/SEQ")};
    // Matching ignores case: both the section and the key are upper-cased before the lookup.
    return known.contains(section.toUpper() + u'/' + key.toUpper());
}

} // namespace

QString proposedFileName(const QString& ref, const QString& serie) {
    // Dots become underscores and slashes become dashes: ref "AB" with serie "1.2/3" gives
    // "AB1_2-3.PRS".
    QString clean = serie;
    clean.replace(u'.', u'_').replace(u'/', u'-');
    return ref + clean + QStringLiteral(".PRS");
}

bool ParameterFile::save(const QString& path, QString* error, QString* savedPath) const {
    QString name = path;
    // Adds ".PRS" unless the name already ends in it, in any case: "set.prs" is kept and "set"
    // becomes "set.PRS".
    if (!name.right(4).toUpper().endsWith(QStringLiteral(".PRS"))) {
        name += QStringLiteral(".PRS");
    }
    IniProfile ini;
    // The file at the final name is loaded first and the keys below are set over what was read; if
    // loading fails, nothing is written.
    if (!ini.load(name, error)) {
        return false;
    }
    ini.setValue(kEquip, QStringLiteral("SERIE"), serie);
    ini.setValue(kEquip, QStringLiteral("REF"), ref);
    ini.setValue(kEquip, QStringLiteral("VERSAO"), values.version);
    ini.setValue(kEquip, QStringLiteral("DATAPROG"), values.dataProg);
    ini.setValue(kEquip, QStringLiteral("CLOCK"), values.clock);
    const auto list = [this](int id) {
        // An absent value written through this lambda becomes -1, and load skips negative list
        // values, so an absent value stays absent after a round trip.
        return values.has(id) ? QString::number(values.value(id)) : QStringLiteral("-1");
    };
    ini.setValue(QStringLiteral("FUNC"), QStringLiteral("MODO"), list(kMode));
    // The harmonic value is a bit set, 1 marking TENSAO and 2 CORRENTE: 3 writes both as "1", and
    // load rebuilds 1 + 2 = 3.
    const int harmonic = values.value(kHarmonic, 0);
    ini.setValue(QStringLiteral("COLCH"), QStringLiteral("TENSAO"),
                 harmonic & 1 ? u"1"_qs : u"0"_qs);
    ini.setValue(QStringLiteral("COLCH"), QStringLiteral("CORRENTE"),
                 harmonic & 2 ? u"1"_qs : u"0"_qs);
    ini.setValue(QStringLiteral("REG"), QStringLiteral("CIRC"),
                 QString::number(values.value(kCircular, 0)));
    ini.setValue(QStringLiteral("REG"), QStringLiteral("HORAROP"),
                 QString::number(values.value(kSchedule, 0)));
    ini.setValue(QStringLiteral("BANCOS"), QStringLiteral("SEQ"), list(kSequence));
    // Spinners are written twice, as a number under ROLL_VAL here and as box text under TEXT_VAL
    // in the next loop; load checks that the two agree.
    for (const ParameterDef& p : parameterDefs()) {
        if (p.kind == Kind::Spinner && values.has(p.id)) {
            ini.setValue(kRoll, QStringLiteral("UPD1-%1").arg(p.id),
                         QString::number(values.value(p.id)));
        }
    }
    for (const ParameterDef& p : parameterDefs()) {
        if (p.kind != Kind::List && values.has(p.id)) {
            ini.setValue(kText, QStringLiteral("EDBOX-%1").arg(p.id),
                         boxText(p.id, values.value(p.id)));
        }
    }
    ini.setValue(kEquip, QStringLiteral("TPPONT"), list(kProbe));
    ini.setValue(kEquip, QStringLiteral("MODMED"), list(kMeasureMode));
    if (savedPath) {
        *savedPath = QFileInfo(name).absoluteFilePath();
    }
    return ini.save(name, error);
}

bool ParameterFile::load(const QString& path, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    // The extension test ignores case and comes before the existence check, so a missing file with
    // another extension gets the extension message.
    if (!path.right(4).toUpper().endsWith(QStringLiteral(".PRS"))) {
        return fail(Texto(9764) + QStringLiteral("\r\n") + Texto(9871));
    }
    if (!QFileInfo::exists(path)) {
        return fail(QStringLiteral("%1: no such file").arg(path));
    }
    IniProfile ini;
    if (!ini.load(path, error)) {
        return false;
    }
    *this = ParameterFile{};
    // Every line must be a key the window writes: a stray key could only be
    // a mistake or a file of something else.
    QString section;
    for (const QString& raw : ini.lines()) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';')) {
            continue;
        }
        // Section names are trimmed, so "[ EQUIP ]" counts as EQUIP; a line without '=' is read as
        // a key with an empty value.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq < 0 ? line : line.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        const QString upper = key.toUpper();
        const QString sec = section.toUpper();
        bool numbered = false;
        int id = -1;
        // A numbered key is recognised only in its own section: UPD1-n under ROLL_VAL and EDBOX-n
        // under TEXT_VAL.
        if (sec == kRoll && upper.startsWith(u"UPD1-")) {
            id = upper.mid(5).toInt(&numbered);
        } else if (sec == kText && upper.startsWith(u"EDBOX-")) {
            id = upper.mid(6).toInt(&numbered);
        }
        // A number within the window's box range but without a parameter definition is skipped; a
        // number above 82 without one falls through and fails below.
        if (numbered && id >= 0 && id <= kLastBox && !parameterDef(id)) {
            continue; // a box of the window that holds no parameter: nothing to send
        }
        if (numbered) {
            const ParameterDef* p = parameterDef(id);
            // Rejects list parameters, and any ROLL_VAL entry for a parameter that is not a
            // spinner.
            if (!p || p->kind == Kind::List || (sec == kRoll && p->kind != Kind::Spinner)) {
                return fail(QStringLiteral("%1: unknown key [%2] %3").arg(path, section, key));
            }
            if (value.isEmpty()) {
                continue; // an empty box or spinner offers nothing
            }
            int v = 0;
            bool ok = false;
            if (sec == kRoll) {
                v = value.toInt(&ok);
            } else {
                ok = valueFromBox(id, value, &v);
            }
            if (!ok) {
                return fail(QStringLiteral("%1: [%2] %3 = \"%4\" is not a value of %5")
                                .arg(path, section, key, value, p->name));
            }
            // ROLL_VAL values and Time text set the parameter. Any other text must match a value
            // already read, or the load fails: "UPD1-5=3" followed by EDBOX-5 text reading 4
            // fails. With no earlier value, that text is not stored.
            if (sec == kRoll || p->kind == Kind::Time) {
                values.set(id, v);
            } else if (values.has(id) && values.value(id) != v) {
                return fail(QStringLiteral("%1: %2 and %3 disagree for %4")
                                .arg(path, QStringLiteral("UPD1-%1").arg(id), key, p->name));
            }
            continue;
        }
        if (!knownPlainKey(section, key)) {
            return fail(QStringLiteral("%1: unknown key [%2] %3").arg(path, section, key));
        }
    }
    serie = ini.value(kEquip, QStringLiteral("SERIE"));
    ref = ini.value(kEquip, QStringLiteral("REF"));
    values.version = ini.value(kEquip, QStringLiteral("VERSAO"));
    values.dataProg = ini.value(kEquip, QStringLiteral("DATAPROG"));
    values.clock = ini.value(kEquip, QStringLiteral("CLOCK"));
    // List controls are read after every line has passed its check; a missing, non-numeric or
    // negative entry leaves the parameter unset.
    for (const ListKey& k : kListKeys) {
        bool ok = false;
        const int v = ini.value(QLatin1String(k.section), QLatin1String(k.key)).toInt(&ok);
        if (ok && v >= 0) {
            values.set(k.id, v);
        }
    }
    // The harmonic value is set only when at least one COLCH key exists; any value other than "1"
    // counts as a cleared bit.
    if (ini.contains(QStringLiteral("COLCH"), QStringLiteral("TENSAO")) ||
        ini.contains(QStringLiteral("COLCH"), QStringLiteral("CORRENTE"))) {
        const bool t = ini.value(QStringLiteral("COLCH"), QStringLiteral("TENSAO")) == u"1";
        const bool c = ini.value(QStringLiteral("COLCH"), QStringLiteral("CORRENTE")) == u"1";
        values.set(kHarmonic, (t ? 1 : 0) + (c ? 2 : 0));
    }
    if (ref.isEmpty()) {
        return fail(QStringLiteral("%1: no [EQUIP] REF").arg(path));
    }
    return true;
}

QString ParameterFile::validate(const QString& instrumentRef, const ModelInfo& model) const {
    // A reference mismatch, compared trimmed and ignoring case, is reported before any value is
    // checked.
    if (ref.trimmed().compare(instrumentRef.trimmed(), Qt::CaseInsensitive) != 0) {
        return QStringLiteral("%1 (%2) / %3")
            .arg(Texto(20303), ref.trimmed(), instrumentRef.trimmed());
    }
    // Mode and measure mode decide which parameters apply, and the rest are skipped. The first
    // failing check returns its reason after Texto(20304); an empty result means the file fits the
    // model.
    const int mode = values.modeIndex();
    const int measure = values.measureMode();
    for (auto it = values.values().cbegin(); it != values.values().cend(); ++it) {
        if (!available(it.key(), model, mode, measure)) {
            continue; // the window keeps hidden controls too; they are not sent
        }
        const QString why = checkValue(it.key(), it.value(), model, measure, values.bankCount());
        if (!why.isEmpty()) {
            return Texto(20304) + why;
        }
    }
    return {};
}

} // namespace qv::programming

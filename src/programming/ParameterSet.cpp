/*
 * Converts a ParameterSet to and from the "|"-joined key=value text kept in Equip.Programa, and
 * computes which wanted parameters must be written. toPrograma writes header and list keys, then
 * spinner values as UPD1-id and box text of spinners and times as EDBOX-id. fromPrograma reads
 * back UPD1 entries for known ids, EDBOX entries only for times, and the list keys, so EDBOX
 * copies of spinners are ignored on load. changesTo walks parameterDefs, so its result follows
 * definition order rather than map order.
 */
#include "programming/ParameterSet.h"

#include <QStringList>

namespace qv::programming {

namespace {

// An absent list control is written as "-1", and fromPrograma skips negative list values, so
// absence survives a save and reload.
QString listText(const ParameterSet& s, int id) {
    return s.has(id) ? QString::number(s.value(id)) : QStringLiteral("-1");
}

} // namespace

QString ParameterSet::toPrograma() const {
    QStringList parts;
    parts << QStringLiteral("VERSAO=") + version << QStringLiteral("DATAPROG=") + dataProg
          << QStringLiteral("CLOCK=") + clock << QStringLiteral("MODO=") + listText(*this, kMode);
    // Bit 1 goes to TENSAO and bit 2 to CORRENTE, so 3 writes both as 1. An absent harmonic writes
    // two zeros, which reload turns into an explicit 0.
    const int harmonic = value(kHarmonic, 0);
    parts << QStringLiteral("TENSAO=%1").arg(harmonic & 1 ? 1 : 0)
          << QStringLiteral("CORRENTE=%1").arg(harmonic & 2 ? 1 : 0)
          << QStringLiteral("CIRC=%1").arg(value(kCircular, 0))
          << QStringLiteral("HORAROP=%1").arg(value(kSchedule, 0))
          << QStringLiteral("SEQ=") + listText(*this, kSequence)
          << QStringLiteral("TPPONT=") + listText(*this, kProbe)
          << QStringLiteral("MODMED=") + listText(*this, kMeasureMode);
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        const ParameterDef* p = parameterDef(it.key());
        if (p && p->kind == Kind::Spinner) {
            parts << QStringLiteral("UPD1-%1=%2").arg(it.key()).arg(it.value());
        }
    }
    // Times appear only here, as "hh:mm" box text, since they are not spinners.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        const ParameterDef* p = parameterDef(it.key());
        if (p && p->kind != Kind::List) {
            parts << QStringLiteral("EDBOX-%1=%2").arg(it.key()).arg(boxText(it.key(), it.value()));
        }
    }
    return parts.join(u'|');
}

ParameterSet ParameterSet::fromPrograma(const QString& text) {
    ParameterSet s;
    bool tensao = false;
    bool corrente = false;
    bool harmonicSeen = false;
    const auto number = [](const QString& v, int* out) {
        bool ok = false;
        *out = v.trimmed().toInt(&ok);
        return ok;
    };
    // Keys are trimmed and upper-cased; parts with no '=' or an empty key are skipped, and a
    // repeated key overwrites the earlier one.
    for (const QString& part : text.split(u'|', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq <= 0) {
            continue;
        }
        const QString key = part.left(eq).trimmed().toUpper();
        const QString v = part.mid(eq + 1);
        int n = 0;
        if (key == u"VERSAO") {
            s.version = v.trimmed();
        } else if (key == u"DATAPROG") {
            s.dataProg = v.trimmed();
        } else if (key == u"CLOCK") {
            s.clock = v.trimmed();
        } else if (key == u"TENSAO") {
            harmonicSeen = true;
            tensao = v.trimmed() == u"1";
        } else if (key == u"CORRENTE") {
            harmonicSeen = true;
            corrente = v.trimmed() == u"1";
        } else if (key.startsWith(u"UPD1-") && number(key.mid(5), &n)) {
            int value = 0;
            if (parameterDef(n) && number(v, &value)) {
                s.set(n, value);
            }
        } else if (key.startsWith(u"EDBOX-") && number(key.mid(6), &n)) {
            // Times have no spinner: their box is their value.
            const ParameterDef* p = parameterDef(n);
            int value = 0;
            if (p && p->kind == Kind::Time && valueFromBox(n, v, &value)) {
                s.set(n, value);
            }
        } else {
            static const QMap<QString, int> lists{
                {QStringLiteral("MODO"), kMode},        {QStringLiteral("CIRC"), kCircular},
                {QStringLiteral("HORAROP"), kSchedule}, {QStringLiteral("SEQ"), kSequence},
                {QStringLiteral("TPPONT"), kProbe},     {QStringLiteral("MODMED"), kMeasureMode}};
            if (lists.contains(key) && number(v, &n) && n >= 0) {
                s.set(lists.value(key), n);
            }
        }
    }
    // kHarmonic is set when either key appeared; a missing partner counts as 0, so TENSAO=1 alone
    // gives 1.
    if (harmonicSeen) {
        s.set(kHarmonic, (tensao ? 1 : 0) + (corrente ? 2 : 0));
    }
    return s;
}

QList<int> ParameterSet::changesTo(const ParameterSet& wanted, const ModelInfo& model,
                                   const QSet<int>& also) const {
    QList<int> out;
    // Mode and measurement mode decide availability, so they come from wanted when it holds them
    // and otherwise from this set.
    const int mode = wanted.has(kMode) ? wanted.modeIndex() : modeIndex();
    const int measure = wanted.has(kMeasureMode) ? wanted.measureMode() : measureMode();
    for (const ParameterDef& p : parameterDefs()) {
        if (!wanted.has(p.id) || !available(p.id, model, mode, measure)) {
            continue;
        }
        // A parameter counts as changed when this set lacks it, holds another value, or it is in
        // also. Ids missing from wanted or unavailable are never listed, even when they are in
        // also.
        if (!has(p.id) || value(p.id) != wanted.value(p.id) || also.contains(p.id)) {
            out << p.id;
        }
    }
    return out;
}

} // namespace qv::programming

/*
 * Parses a text specification into a list of faults, at most one per kind, and gives them out as
 * answers are built. take first uses up the "@" count of answers to let by, then returns the fault
 * and counts down its "*" limit, removing it when a limited count reaches zero. peek reads a fault
 * without counting it. describe writes the list back in the same syntax. The kNames table links
 * each kind to its name in both directions.
 */
#include "sim/FaultSet.h"

#include <QRegularExpression>

#include <array>

namespace qvsim {

namespace {

struct KindName {
    FaultKind kind;
    const char* name;
};

// name and parse both walk this table, so a kind left out of it has no name and cannot be parsed.
constexpr std::array<KindName, 9> kNames = {{
    {FaultKind::Silence, "silence"},
    {FaultKind::ShortAnswer, "short"},
    {FaultKind::BadCrc, "badcrc"},
    {FaultKind::Exception, "exception"},
    {FaultKind::Busy, "busy"},
    {FaultKind::StaleTid, "staletid"},
    {FaultKind::Other, "other"},
    {FaultKind::ClockOffset, "clockoffset"},
    {FaultKind::Cut, "cut"},
}};

} // namespace

QString FaultSet::name(FaultKind kind) {
    for (const KindName& k : kNames) {
        if (k.kind == kind) {
            return QString::fromLatin1(k.name);
        }
    }
    return {};
}

std::optional<FaultSet> FaultSet::parse(const QString& spec, QString* error) {
    // Groups are: name, optional ":param" without '*' or '@', optional "*count", optional
    // "@after". "exception:4*1@3" gives exception, param "4", remaining 1, after 3.
    static const QRegularExpression item(
        QStringLiteral("^([a-z]+)(?::([^*@]+))?(?:\\*(\\d+))?(?:@(\\d+))?$"));
    FaultSet set;
    const QStringList parts =
        spec.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Lower-casing makes names case-insensitive; the parameter is lower-cased too.
        const QRegularExpressionMatch m = item.match(part.toLower());
        std::optional<FaultKind> kind;
        if (m.hasMatch()) {
            for (const KindName& k : kNames) {
                if (m.captured(1) == QLatin1String(k.name)) {
                    kind = k.kind;
                }
            }
        }
        // One bad item rejects the whole specification; the error quotes the item as written.
        if (!kind) {
            if (error) {
                *error = QStringLiteral("unknown fault \"%1\"").arg(part);
            }
            return std::nullopt;
        }
        Fault f;
        f.kind = *kind;
        f.param = m.captured(2);
        if (!m.captured(3).isEmpty()) {
            // Without "*", remaining stays -1, so the fault never runs out. "*0" gives 0, which
            // both peek and take skip.
            f.remaining = m.captured(3).toInt();
        }
        if (!m.captured(4).isEmpty()) {
            f.after = m.captured(4).toInt();
            // These are settings, not answers: nothing counts answers for them.
            if (f.kind == FaultKind::ClockOffset || f.kind == FaultKind::Cut) {
                if (error) {
                    *error = QStringLiteral("fault \"%1\" cannot wait for answers").arg(part);
                }
                return std::nullopt;
            }
        }
        bool numeric = true;
        // Parameters of exception, clockoffset and cut must be integers, for example
        // "clockoffset:-30". Parameters of other kinds are free text.
        if (!f.param.isEmpty() && (f.kind == FaultKind::Exception ||
                                   f.kind == FaultKind::ClockOffset || f.kind == FaultKind::Cut)) {
            f.param.toLongLong(&numeric);
        }
        // clockoffset and cut also need a parameter to be given.
        if (!numeric ||
            ((f.kind == FaultKind::ClockOffset || f.kind == FaultKind::Cut) && f.param.isEmpty())) {
            if (error) {
                *error = QStringLiteral("fault \"%1\" needs a number").arg(part);
            }
            return std::nullopt;
        }
        // A later item of the same kind replaces the earlier one: "busy*1,busy*2" keeps busy*2.
        set.add(f);
    }
    return set;
}

bool FaultSet::has(FaultKind kind) const {
    return peek(kind).has_value();
}

std::optional<Fault> FaultSet::peek(FaultKind kind) const {
    for (const Fault& f : m_faults) {
        // A fault still letting answers by is not reported, and neither is one whose count is used
        // up.
        if (f.kind == kind && f.remaining != 0 && f.after == 0) {
            return f;
        }
    }
    return std::nullopt;
}

std::optional<Fault> FaultSet::take(FaultKind kind) {
    for (int i = 0; i < m_faults.size(); ++i) {
        Fault& f = m_faults[i];
        if (f.kind != kind || f.remaining == 0) {
            continue;
        }
        // For exception*1@3 the first three takes count after down to 0 and return nothing. The
        // fourth returns the fault, drops remaining to 0 and removes it.
        if (f.after > 0) {
            --f.after;
            return std::nullopt;
        }
        const Fault used = f;
        // The copy is taken before the count-down, so the caller sees the count as it was before
        // this use. A remaining of -1 is never decremented.
        if (f.remaining > 0 && --f.remaining == 0) {
            m_faults.removeAt(i);
        }
        return used;
    }
    return std::nullopt;
}

void FaultSet::add(const Fault& fault) {
    // A fault named again replaces the earlier one.
    for (Fault& f : m_faults) {
        if (f.kind == fault.kind) {
            f = fault;
            return;
        }
    }
    m_faults.append(fault);
}

QString FaultSet::describe() const {
    QStringList parts;
    for (const Fault& f : m_faults) {
        QString s = name(f.kind);
        if (!f.param.isEmpty()) {
            s += QLatin1Char(':') + f.param;
        }
        if (f.remaining > 0) {
            s += QLatin1Char('*') + QString::number(f.remaining);
        }
        if (f.after > 0) {
            s += QLatin1Char('@') + QString::number(f.after);
        }
        parts << s;
    }
    // A remaining of -1 is left out of the text, so the output parses back to the same faults.
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(','));
}

} // namespace qvsim

/*
 * Builds parameterised search conditions for the search dialog, and packs and unpacks the short
 * string the dialog keeps for each window. The operator labels from operadoresPesquisa are chosen
 * by position, and montaCriterio takes that position as its operator index. So the first six
 * labels must stay in the order of kOps, and the text-only entry must be position 6 (kLike).
 * montaCriterio picks the SQL form from the engine type and always binds the typed value as a
 * parameter. memoriaPesquisa and leMemoriaPesquisa read and write the same fixed layout.
 */
#include "database/records/Pesquisa.h"

#include "core/Texts.h"
#include "database/engine/FieldTypes.h"
#include "database/records/BoundValues.h"

namespace qv::records {

namespace {
// Same order as the first six labels of operadoresPesquisa; position 6 has no entry here and is
// handled as LIKE.
const char* const kOps[] = {"=", ">", "<", ">=", "<=", "<>"};
constexpr int kLike = 6;
} // namespace

QStringList operadoresPesquisa(bool textField) {
    QStringList out = {QStringLiteral("= (igual)"),           QStringLiteral("> (maior que)"),
                       QStringLiteral("< (menor que)"),       QStringLiteral(">= (maior ou igual)"),
                       QStringLiteral("<= (menor ou igual)"), QStringLiteral("<> (diferente)")};
    if (textField) {
        // Added only for text fields, so it always lands at position kLike.
        out << Texto(4905);
    }
    return out;
}

CriterioPesquisa montaCriterio(const QString& field, int type, int operador, const QString& value) {
    CriterioPesquisa c;
    const QString name = QStringLiteral("[") + field + QStringLiteral("]");
    // Out-of-range positions are clamped: -1 becomes "=" and 9 becomes LIKE. On a non-text field
    // LIKE has no operator and falls back to "=" further down.
    const int op = std::clamp(operador, 0, kLike);
    const QString sqlOp = op == kLike ? QString() : QString::fromLatin1(kOps[op]);
    const QString v = value.trimmed();

    if (type == db::dbText || type == db::dbMemo) {
        if (op == kLike) {
            QString pattern;
            // A value that is not blank is used untrimmed, so its edge blanks stay in the pattern;
            // a blank value searches for "0". Example: "50%*" becomes "50\%%".
            for (const QChar ch : (v.isEmpty() ? QStringLiteral("0") : value)) {
                if (ch == u'*') {
                    pattern += u'%';
                } else if (ch == u'?') {
                    pattern += u'_';
                } else if (ch == u'%' || ch == u'_' || ch == u'\\') {
                    pattern += u'\\';
                    pattern += ch;
                } else {
                    pattern += ch;
                }
            }
            // The ESCAPE clause is what makes the backslashes added above turn % and _ back into
            // literal characters.
            c.sql = name + QStringLiteral(" LIKE ? ESCAPE '\\'");
            c.params << pattern;
        } else {
            c.sql = name + QStringLiteral(" ") + sqlOp + QStringLiteral(" ? COLLATE NOCASE");
            // Only an empty value becomes "0"; a value of blanks only is bound unchanged.
            c.params << (value.isEmpty() ? QStringLiteral("0") : value);
        }
        return c;
    }
    QVariant bound;
    if (type == db::dbBoolean) {
        const QString u = v.toUpper();
        // Any other text, including an empty one, binds 0.
        bound = (u == QLatin1String("T") || u == QLatin1String("Y")) ? 1 : 0;
    } else if (type == db::dbDate) {
        bool ok = true;
        bound = valueFromText(v, db::dbDate, &ok);
        if (!ok || bound.isNull()) {
            // An empty or unreadable date is null: only "=" and "<>" can match it.
            c.sql = op == 0   ? name + QStringLiteral(" IS NULL")
                    : op == 5 ? name + QStringLiteral(" IS NOT NULL")
                              : QStringLiteral("0 = 1");
            return c;
        }
    } else {
        QString n = v;
        // Example: "1,5" binds 1.5; unreadable text, such as an empty value, binds 0.0.
        n.replace(u',', u'.');
        bool ok = false;
        const double d = n.toDouble(&ok);
        bound = ok ? d : 0.0;
    }
    c.sql = name + QStringLiteral(" ") + (sqlOp.isEmpty() ? QStringLiteral("=") : sqlOp) +
            QStringLiteral(" ?");
    c.params << bound;
    return c;
}

QString memoriaPesquisa(int campo, int operador, const QString& value) {
    // Example: field 3, operator 6 and value " ab " give "036ab". The fixed slicing in
    // leMemoriaPesquisa reads this back only when the field is 0–99 and the operator is 0–9.
    return QStringLiteral("%1%2%3")
        .arg(campo, 2, 10, QLatin1Char('0'))
        .arg(operador)
        .arg(value.trimmed());
}

bool leMemoriaPesquisa(const QString& text, int* campo, int* operador, QString* value) {
    // Three characters are the shortest valid string, with an empty value, as in "036".
    if (text.size() < 3) {
        return false;
    }
    bool ok1 = false;
    bool ok2 = false;
    *campo = text.left(2).toInt(&ok1);
    *operador = text.mid(2, 1).toInt(&ok2);
    *value = text.mid(3);
    // The outputs are written even when the result is false.
    return ok1 && ok2;
}

} // namespace qv::records

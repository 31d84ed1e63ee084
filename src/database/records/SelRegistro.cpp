/*
 * Builds the text lines of the record selector from one read-only query over a table. Each row
 * becomes one line of fixed-width columns. The last listed field is shown in brackets and is also
 * the value compared with the preselection. The "all" and "none" entries are appended after the
 * rows, and they can be preselected only when no row matched.
 */
#include "database/records/SelRegistro.h"

#include "database/engine/Database.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/Recordset.h"
#include "database/records/BoundValues.h"

namespace qv::records {

namespace {

// Empty text counts as "all of" nothing, so an empty preselect never picks the "all" or "none"
// entry.
bool allOf(const QString& text, QChar c) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar ch : text) {
        if (ch != c) {
            return false;
        }
    }
    return true;
}

} // namespace

bool montaSelecao(db::Database& db, const QString& table, const QString& order,
                  const QString& filter, const QString& preselect, bool addNone, bool addAll,
                  const QStringList& fields, SelecaoRegistro* out) {
    *out = SelecaoRegistro();
    QString sql = QStringLiteral("SELECT * FROM [") + table + QStringLiteral("]\n");
    if (!filter.isEmpty()) {
        sql += QStringLiteral("WHERE ") + filter + QStringLiteral("\n");
    }
    // ORDER BY is always appended, so `order` must not be empty.
    sql += QStringLiteral("ORDER BY ") + order;
    auto rs = db.openReadOnly(sql);
    if (!rs) {
        return false;
    }
    for (rs->moveFirst(); !rs->isEOF(); rs->moveNext()) {
        QStringList parts;
        QString last;
        for (int i = 0; i < fields.size(); ++i) {
            const int fi = rs->fieldIndex(fields.at(i));
            // A field missing from the table is skipped. If that field is the last one, `last`
            // stays empty, and an empty preselect then matches the first row.
            if (fi < 0) {
                continue;
            }
            const db::FieldDef& f = rs->field(fi);
            const QVariant v = rs->value(fi);
            // The width is the field's size capped at 40, or 10 when the size is unknown. Example:
            // size 60 gives 40, and longer text is cut to that width.
            const int width = std::min(f.size > 0 ? f.size : 10, 40);
            QString text;
            if (f.type == db::dbDouble) {
                text = v.isNull() ? QString() : QString::number(v.toDouble(), 'f', 2);
            } else {
                text = textFromValue(v, f.type);
            }
            if (i == fields.size() - 1) {
                last = text;
                parts << QStringLiteral("(") + text + QStringLiteral(")");
            } else if (f.type == db::dbDouble) {
                parts << text.rightJustified(width, u' ', true);
            } else {
                parts << text.leftJustified(width, u' ', true);
            }
        }
        // Only the first matching row is selected.
        if (out->selected < 0 && last == preselect) {
            out->selected = static_cast<int>(out->lines.size());
        }
        out->lines << parts.join(u' ');
    }
    const int rows = static_cast<int>(out->lines.size());
    // "All" is added only when there are rows, but "none" is added even for an empty table. In
    // that case canSelect is true with no rows.
    if (addAll && rows > 0) {
        out->lines << kTodos;
        if (out->selected < 0 && allOf(preselect, u'%')) {
            out->selected = static_cast<int>(out->lines.size()) - 1;
        }
    }
    if (addNone) {
        out->lines << kNenhum;
        if (out->selected < 0 && allOf(preselect, u'*')) {
            out->selected = static_cast<int>(out->lines.size()) - 1;
        }
    }
    if (out->selected < 0 && !out->lines.isEmpty()) {
        out->selected = 0;
    }
    out->canSelect = !out->lines.isEmpty();
    return true;
}

} // namespace qv::records

/*
 * A read-only Qt table model that reads a GridQuery's rows in pages by key range. setQuery
 * resolves the fields and order keys and reads page 0. value() and data() go through pageFor,
 * which reuses a cached page or calls readPage. readPage picks the nearest anchor (either end, or
 * the last or first key of a cached page) and runPage runs one prepared SELECT with LIMIT and
 * OFFSET, using keyCondition to start past that anchor. evict drops the least recently used pages
 * beyond the cell budget. The row count grows beyond the first page only through countRows, which
 * fetchMore calls. The alive token stops all reads once the database is gone.
 */
#include "consultation/KeyRangeModel.h"

#include "database/engine/Cursor.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/SqlValues.h"
#include "database/engine/StatementCache.h"

#include <QLocale>

#include <algorithm>

namespace qv::consultation {

namespace {
const QString kSource = QStringLiteral("Grid");
}

KeyRangeModel::KeyRangeModel(db::Database& db, QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_alive(db.aliveToken()) {}

KeyRangeModel::~KeyRangeModel() = default;

void KeyRangeModel::clear() {
    beginResetModel();
    m_tableFields.clear();
    m_pages.clear();
    m_fields.clear();
    m_columns.clear();
    m_rows = 0;
    // An empty model counts as known, so canFetchMore stays false.
    m_countKnown = true;
    m_moreAfterFirst = false;
    endResetModel();
}

bool KeyRangeModel::setQuery(const GridQuery& query, const QList<GridColumn>& columns) {
    beginResetModel();
    m_pages.clear();
    m_rows = 0;
    m_countKnown = false;
    m_moreAfterFirst = false;
    m_query = query;
    // A query with no fields takes the columns' fields, in the columns' order.
    if (query.fields.isEmpty() && !columns.isEmpty()) {
        for (const GridColumn& c : columns) {
            m_query.fields << c.field;
        }
    }
    bool ok =
        !m_alive.expired() && resolveFields(m_db, m_query, &m_table, &m_fields, &m_tableFields);
    const QList<db::FieldDef>& all = m_tableFields;
    if (ok) {
        m_keys.clear();
        // Order keys are matched without regard to case against every field of the table, not only
        // the shown ones, and the stored spelling is kept. An unknown key sets ItemNotFound and
        // stops the loop.
        for (const QString& k : m_query.orderBy) {
            const auto it = std::find_if(all.cbegin(), all.cend(), [&](const db::FieldDef& f) {
                return f.name.compare(k, Qt::CaseInsensitive) == 0;
            });
            if (it == all.cend()) {
                ok =
                    db::setError(db::err::ItemNotFound, QStringLiteral("Field %1 not found").arg(k),
                                 QStringLiteral("Grid"));
                break;
            }
            m_keys << it->name;
        }
    }
    m_columns.clear();
    if (ok) {
        for (int i = 0; i < m_fields.size(); ++i) {
            // Fields beyond the given columns get default columns, and an empty caption falls back
            // to the field name.
            GridColumn c = i < columns.size() ? columns.at(i) : GridColumn{};
            c.field = m_fields.at(i).name;
            if (c.caption.isEmpty()) {
                c.caption = c.field;
            }
            m_columns << c;
        }
        // The first page tells whether there is anything beyond it.
        auto page = std::make_unique<Page>();
        ok = readPage(0, page.get());
        if (ok && page->rows > 0) {
            m_rows = page->rows;
            // A full first page means more rows may follow. With page size 64, reading 64 rows
            // leaves the count unknown; reading 30 rows fixes it at 30.
            m_moreAfterFirst = page->rows == m_pageSize;
            m_countKnown = !m_moreAfterFirst;
            m_pages.push_back(std::move(page));
        } else if (ok) {
            m_countKnown = true;
        }
    }
    if (!ok) {
        // On failure the field list is emptied and the count is treated as known, so no fetchMore
        // follows.
        m_fields.clear();
        m_countKnown = true;
    }
    endResetModel();
    return ok;
}

bool KeyRangeModel::countRows(const std::function<bool()>& keepGoing) {
    if (m_alive.expired() || m_table.isEmpty()) {
        return false;
    }
    qint64 n = 0;
    {
        // The inner scope closes the cursor before the model emits its row signals.
        const auto c = m_db.openCursor(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                                           .arg(quoteName(m_table), m_query.whereClause()),
                                       m_query.params, keepGoing, kSource);
        if (c == nullptr || !c->next()) {
            return false;
        }
        n = c->integer(0);
    }
    // The view keeps an int of rows; a table beyond that is shown cut.
    n = std::min<qint64>(n, std::numeric_limits<int>::max() - 1);
    if (n > m_rows) {
        beginInsertRows({}, int(m_rows), int(n - 1));
        m_rows = n;
        m_countKnown = true;
        endInsertRows();
    } else if (n < m_rows) {
        // On a shrink every cached page is dropped, because a page may cover removed rows or
        // anchor keys of rows that are gone.
        beginRemoveRows({}, int(n), int(m_rows - 1));
        m_rows = n;
        m_countKnown = true;
        m_pages.clear();
        endRemoveRows();
    } else {
        m_countKnown = true;
    }
    return true;
}

void KeyRangeModel::setPageSize(int rows) {
    // Sizes below 1 become 1.
    m_pageSize = std::max(1, rows);
}

int KeyRangeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows);
}

int KeyRangeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

bool KeyRangeModel::canFetchMore(const QModelIndex& parent) const {
    // True only at the top level, and only while the count is unknown after a full first page.
    return !parent.isValid() && !m_countKnown && m_moreAfterFirst;
}

void KeyRangeModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent)) {
        // One COUNT(*) gives the whole count at once; no further page is appended here.
        countRows();
    }
}

QVariant KeyRangeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return section >= 0 && section < m_columns.size() ? m_columns.at(section).caption
                                                          : QString();
    }
    // The vertical header shows 1-based row numbers.
    return section + 1;
}

QVariant KeyRangeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole)) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        // Types up to dbDouble are the numeric ones in the engine's order, so they align right.
        const int t = m_fields.at(index.column()).type;
        return QVariant::fromValue(t <= db::dbDouble ? Qt::AlignRight | Qt::AlignVCenter
                                                     : Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Reading a page changes only the cache, not what the model shows.
    auto* self = const_cast<KeyRangeModel*>(this);
    return displayText(index.column(), self->value(index.row(), index.column()));
}

QString KeyRangeModel::displayText(int column, const QVariant& stored) const {
    if (!stored.isValid() || stored.isNull()) {
        return {};
    }
    const QString& format = m_columns.at(column).format;
    const int type = m_fields.at(column).type;
    if (type == db::dbDate) {
        // Dates without a format use day/month/year with seconds.
        return stored.toDateTime().toString(format.isEmpty() ? QStringLiteral("dd/MM/yyyy hh:mm:ss")
                                                             : format);
    }
    if (type == db::dbBoolean) {
        return stored.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (type <= db::dbDouble) {
        const QLocale locale;
        // A numeric format starting with '#' or '0' sets the decimals to the number of characters
        // after its first '.': "#,##0.00" gives 2 and "0" gives 0. Any other format falls back to
        // numberText with the locale's decimal point.
        if (format.startsWith(u'#') || format.startsWith(u'0')) {
            const qsizetype dot = format.indexOf(u'.');
            const int decimals = dot < 0 ? 0 : int(format.size() - dot - 1);
            return locale.toString(stored.toDouble(), 'f', decimals);
        }
        return numberText(stored.toDouble(), type, locale.decimalPoint().at(0));
    }
    return stored.toString();
}

QVariant KeyRangeModel::value(qint64 row, int column) {
    const Page* p = pageFor(row);
    // A page can end short of the next page's start, so the row is checked against the page's own
    // row count.
    if (p == nullptr || row - p->first >= p->rows || column < 0 || column >= m_fields.size()) {
        return {};
    }
    // Converted when asked: reading a page stays as cheap as the query.
    return db::sql::fromStorage(m_fields.at(column).type,
                                p->cells[size_t((row - p->first) * m_fields.size() + column)]);
}

qint64 KeyRangeModel::rowId(qint64 row) {
    const Page* p = pageFor(row);
    if (p == nullptr || row - p->first >= p->rows) {
        return -1;
    }
    return p->rowIds[size_t(row - p->first)];
}

const KeyRangeModel::Page* KeyRangeModel::pageFor(qint64 row) {
    // Rows outside the known count, or a closed database, give no page.
    if (row < 0 || row >= m_rows || m_alive.expired()) {
        return nullptr;
    }
    for (const auto& p : m_pages) {
        if (row >= p->first && row < p->first + p->rows) {
            // The clock stamp marks recent use for evict.
            p->used = ++m_clock;
            return p.get();
        }
    }
    auto page = std::make_unique<Page>();
    // The new page starts exactly at `row`, so it can overlap cached pages; an empty result gives
    // no page.
    if (!readPage(row, page.get()) || page->rows == 0) {
        return nullptr;
    }
    page->used = ++m_clock;
    m_pages.push_back(std::move(page));
    // The newest page has the highest stamp and evict keeps at least two pages, so the page just
    // read survives and the search below finds it.
    evict();
    for (const auto& p : m_pages) {
        if (row >= p->first && row < p->first + p->rows) {
            return p.get();
        }
    }
    return nullptr;
}

void KeyRangeModel::evict() {
    const qint64 perPage = qint64(m_pageSize) * std::max<qsizetype>(1, m_fields.size());
    // The page limit is the cell budget over the cells per page, and never below 2: 400000 / (64 *
    // 10 fields) keeps 625 pages.
    const size_t keep = size_t(std::max<qint64>(2, m_cellBudget / std::max<qint64>(1, perPage)));
    while (m_pages.size() > keep) {
        const auto oldest =
            std::min_element(m_pages.begin(), m_pages.end(),
                             [](const auto& a, const auto& b) { return a->used < b->used; });
        m_pages.erase(oldest);
    }
}

// Reads rows [row, row + page size) continuing from the nearest known keys:
// forward from the start or from a page before `row`, backward from the end
// (once counted) or from a page after it.
bool KeyRangeModel::readPage(qint64 row, Page* page) {
    // While the count is unknown the end is unbounded, so the limit is the full page size.
    const qint64 end = m_countKnown ? m_rows : std::numeric_limits<qint64>::max();
    const int limit = int(std::min<qint64>(m_pageSize, end - row));
    const QVariantList* fromKey = nullptr;
    bool forward = true;
    qint64 distance = row; // rows skipped from the anchor
    // Once counted, reading backward from the end wins when fewer rows follow the page than
    // precede it. With 10000 rows, row 9950 and limit 50, the skip is 0 instead of 9950.
    if (m_countKnown && m_rows - (row + limit) < distance) {
        forward = false;
        distance = m_rows - (row + limit);
    }
    for (const auto& p : m_pages) {
        const qint64 last = p->first + p->rows - 1;
        // A cached page ending before `row` anchors a forward read that skips the gap: a page
        // covering rows 0 to 63 gives a skip of 0 for row 64.
        if (last < row && row - last - 1 < distance) {
            forward = true;
            distance = row - last - 1;
            fromKey = &p->lastKey;
        } else if (p->first >= row + limit && p->first - (row + limit) < distance &&
                   backwardSafe(*p)) {
            forward = false;
            distance = p->first - (row + limit);
            fromKey = &p->firstKey;
        }
    }
    std::vector<std::vector<QVariant>> rows;
    // The chosen distance becomes the OFFSET from the anchor.
    if (!runPage(fromKey, forward, distance, limit, &rows)) {
        return false;
    }
    if (!forward) {
        // A backward read returns rows in descending order, so they are flipped into view order.
        std::reverse(rows.begin(), rows.end());
    }
    // Each result row is laid out as rowid, then the order keys, then the shown fields; nKeys
    // counts the rowid and the keys.
    const int nKeys = int(m_keys.size()) + 1;
    const qsizetype nFields = m_fields.size();
    page->first = row;
    page->rows = int(rows.size());
    page->cells.clear();
    page->cells.reserve(rows.size() * size_t(nFields));
    page->rowIds.clear();
    for (const auto& r : rows) {
        page->rowIds.push_back(r[0].toLongLong());
        for (qsizetype i = 0; i < nFields; ++i) {
            page->cells.push_back(r[size_t(nKeys + i)]);
        }
    }
    if (!rows.empty()) {
        // A key holds the order values followed by the rowid, the same order keyCondition
        // compares.
        const auto key = [&](const std::vector<QVariant>& r) {
            QVariantList k;
            for (int i = 1; i < nKeys; ++i) {
                k << r[size_t(i)];
            }
            k << r[0];
            return k;
        };
        page->firstKey = key(rows.front());
        page->lastKey = key(rows.back());
    }
    return true;
}

// Reading backward from a page's first key compares the keys as one row
// value, which leaves out the rows whose null keys sort before the key within
// its group (null sorts first). A page is an anchor for backward reads only
// when no such row exists, which the ordering index answers at once.
bool KeyRangeModel::backwardSafe(Page& page) {
    // The probe result is kept per page, so it runs at most once for each page.
    if (page.backwardSafe >= 0) {
        return page.backwardSafe == 1;
    }
    const QVariantList& key = page.firstKey;
    if (std::any_of(key.cbegin(), key.cend(),
                    [](const QVariant& v) { return !v.isValid() || v.isNull(); })) {
        // The spelled-out condition handles null key values itself.
        page.backwardSafe = 1;
        return true;
    }
    QStringList terms;
    QVariantList params;
    QStringList prefix;
    for (int i = 0; i < m_keys.size(); ++i) {
        const QString col = quoteName(m_keys.at(i));
        // Builds one term per key, each with the earlier keys equal: for keys (a,b) and a first
        // key of 5 for a, it gives "a IS NULL" OR "a=? AND b IS NULL", with 5 bound.
        terms << (prefix.isEmpty()
                      ? QString()
                      : prefix.join(QStringLiteral(" AND ")) + QStringLiteral(" AND ")) +
                     col + QStringLiteral(" IS NULL");
        // Each term binds the first i key values, matching its i equality marks.
        params += QVariantList(key.mid(0, i));
        prefix << col + QStringLiteral("=?");
    }
    // With no order keys only the rowid orders the rows, and the spelled-out check is skipped.
    if (terms.isEmpty()) {
        page.backwardSafe = 1;
        return true;
    }
    GridQuery q = m_query;
    q.addCondition(QStringLiteral("(%1)").arg(terms.join(QStringLiteral(") OR ("))), params);
    const auto c = m_db.openCursor(
        QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1").arg(quoteName(m_table), q.whereClause()),
        q.params, {}, kSource);
    // Safe when the query ran and found no such row.
    page.backwardSafe = c != nullptr && !c->next() && !c->failed() ? 1 : 0;
    // A query that fails to open or step marks the page unsafe, so it is never used as a backward
    // anchor.
    return page.backwardSafe == 1;
}

// The rows after (or before) `key` in key order. Keys are compared as one row
// value, which SQLite answers from the ordering index; a null among the key
// values needs the spelled-out form (null sorts first).
QString KeyRangeModel::keyCondition(const QVariantList& key, bool after,
                                    QVariantList* params) const {
    // The columns are the keys followed by the rowid, one for each value in `key`.
    QStringList cols;
    for (const QString& k : m_keys) {
        cols << quoteName(k);
    }
    cols << QStringLiteral("rowid");
    const bool anyNull = std::any_of(key.cbegin(), key.cend(),
                                     [](const QVariant& v) { return !v.isValid() || v.isNull(); });
    if (!anyNull) {
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i) {
            marks << QStringLiteral("?");
        }
        *params += key;
        // For two keys and going forward this gives "(a,b,rowid)>(?,?,?)", with the key values
        // bound in order.
        return QStringLiteral("(%1)%2(%3)")
            .arg(cols.join(u','), after ? QStringLiteral(">") : QStringLiteral("<"),
                 marks.join(u','));
    }
    // (c1 > v1) OR (c1 = v1 AND ((c2 > v2) OR ...)), built from the last key.
    QString cond;
    // Built from the last column outward. A null value going forward is passed by any non-null,
    // since null sorts first; going backward nothing lies before a null, hence "1=0". A non-null
    // value going backward is passed by smaller values and by nulls.
    for (qsizetype i = cols.size() - 1; i >= 0; --i) {
        const QVariant& v = key.at(i);
        const bool null = !v.isValid() || v.isNull();
        QString beyond;
        QString equal;
        QVariantList beyondParams;
        QVariantList equalParams;
        if (null) {
            beyond = after ? cols.at(i) + QStringLiteral(" IS NOT NULL") : QStringLiteral("1=0");
            equal = cols.at(i) + QStringLiteral(" IS NULL");
        } else {
            beyond = after ? cols.at(i) + QStringLiteral(">?")
                           : QStringLiteral("(%1<? OR %1 IS NULL)").arg(cols.at(i));
            beyondParams << v;
            equal = cols.at(i) + QStringLiteral("=?");
            equalParams << v;
        }
        if (cond.isEmpty()) {
            cond = beyond;
            *params = beyondParams;
        } else {
            // Parameters are ordered beyond, equal, then inner, matching the order of the marks in
            // the text. For a key of (null, 7) going forward, this gives "(a IS NOT NULL OR (a IS
            // NULL AND rowid>?))" with 7 bound.
            cond = QStringLiteral("(%1 OR (%2 AND %3))").arg(beyond, equal, cond);
            *params = beyondParams + equalParams + *params;
        }
    }
    return cond;
}

bool KeyRangeModel::runPage(const QVariantList* from, bool forward, qint64 offset, int limit,
                            std::vector<std::vector<QVariant>>* rows) {
    // The selected columns follow the layout readPage unpacks: rowid, keys, fields.
    QStringList select{QStringLiteral("rowid")};
    QStringList order;
    for (const QString& k : m_keys) {
        select << quoteName(k);
        // Null sorts first on every backend, as in a database file.
        order << quoteName(k) + (forward ? QStringLiteral(" ASC NULLS FIRST")
                                         : QStringLiteral(" DESC NULLS LAST"));
    }
    // The rowid breaks ties, so the order is total and key ranges neither skip nor repeat rows.
    order << (forward ? QStringLiteral("rowid") : QStringLiteral("rowid DESC"));
    for (const db::FieldDef& f : m_fields) {
        select << quoteName(f.name);
    }
    GridQuery q = m_query;
    if (from != nullptr) {
        QVariantList keyParams;
        // A forward read takes the rows after the anchor key, and a backward read takes the rows
        // before it.
        const QString cond = keyCondition(*from, forward, &keyParams);
        q.addCondition(cond, keyParams);
    }
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT ? OFFSET ?")
            .arg(select.join(u','), quoteName(m_table), q.whereClause(), order.join(u','));
    // The connection keeps the page statements: the next screen of the same
    // query, or the same query over another period, skips the SQL compiler,
    // which is a good part of reading one short page.
    db::Statement* st = m_db.prepare(sql);
    if (st == nullptr) {
        return false;
    }
    // The guard resets the cached statement on every return, so the next prepare of the same SQL
    // finds it ready.
    const db::StatementGuard resetWhenDone(st);
    // LIMIT and OFFSET are bound last, after the filter and key parameters, matching the marks at
    // the end of the SQL.
    const QVariantList params = q.params + QVariantList{limit, offset};
    for (int i = 0; i < params.size(); ++i) {
        st->bind(i + 1, params.at(i));
    }
    const int n = st->columnCount();
    db::Statement::Step step;
    while ((step = st->step()) == db::Statement::Step::Row) {
        std::vector<QVariant> r;
        r.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            r.push_back(st->column(i));
        }
        rows->push_back(std::move(r));
    }
    // Done is success; any other end of stepping returns whatever m_db.fail() returns.
    return step == db::Statement::Step::Done || m_db.fail();
}

} // namespace qv::consultation

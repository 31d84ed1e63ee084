/*
 * Gives a cursor over a table, or over the rows of an SQL query, in three kinds: Table, Dynaset
 * and ReadOnly. Table and Dynaset sets keep a keyset of row ids in m_keys and re-read the current
 * row from storage by row id. ReadOnly sets copy every row into m_rows once. The position m_pos is
 * an index into that list: -1 is before the first row and the list size is after the last. The
 * markers kUnknown (row known by row id but not yet placed) and kNowhere (no row) sit beside these
 * indexes. Writes go through a buffer: addNew() or edit() fill m_buffer and m_dirty, setValue()
 * changes them, and update() writes them while cancelUpdate() drops them.
 */
#include "database/engine/Recordset.h"

#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/SqlValues.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace qv::db {

namespace {
// Source name passed with every error this file sets.
const QString kSrc = QStringLiteral("DAO.Recordset");

// Whole-word test on the upper-cased SQL: "GROUP" matches "GROUP BY" but not "GROUPS". The text is
// not parsed, so a word inside a string literal also counts and sends the query down the read-only
// path.
bool isWord(const QString& upper, const char* word) {
    const QRegularExpression re(QStringLiteral("\\b%1\\b").arg(QLatin1String(word)));
    return re.match(upper).hasMatch();
}

// A bookmark is the 8 raw bytes of the id in host byte order; setBookmark() copies them back the
// same way. It holds the row id for keyset sets and the row position for read-only sets.
QByteArray rowidBookmark(qint64 id) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &id, 8);
    return b;
}
} // namespace

// The weak pointer is the liveness token: once it has expired, dbAlive() is false and the public
// calls return the invalid-object error instead of using m_db.
Recordset::Recordset(Database* db, std::weak_ptr<int> alive, Type type)
    : m_db(db), m_alive(std::move(alive)), m_type(type) {}

Recordset::~Recordset() = default;

// Dropping m_db makes every later dbAlive() check fail. Cached keys, rows and any pending edit are
// discarded, while m_fields and m_columns are kept.
void Recordset::close() {
    m_db = nullptr;
    m_keys.clear();
    m_rows.clear();
    m_current.clear();
    m_buffer.clear();
    m_editMode = EditMode::None;
}

// Both the pointer and the token must still be valid; close() clears the first and the owner of
// the token controls the second.
bool Recordset::dbAlive() const {
    return m_db != nullptr && !m_alive.expired();
}

// Builds the ORDER BY list from the current index, then the row id. Entry i of the ';'-separated
// field string gives the direction of names.at(i), with a leading '-' meaning descending. Example:
// fields "-Name;Id" give Name DESC, Id ASC, rowid ASC, and with reverse they give Name ASC, Id
// DESC, rowid DESC.
QString Recordset::orderClause(bool reverse) const {
    QStringList parts;
    if (!m_indexName.isEmpty()) {
        const QStringList names = m_index.fieldNames();
        const QStringList raw = m_index.fields.split(u';', Qt::SkipEmptyParts);
        for (int i = 0; i < names.size(); ++i) {
            bool desc = raw.value(i).trimmed().startsWith(u'-');
            if (reverse) {
                desc = !desc;
            }
            parts << sql::quote(names.at(i)) +
                         (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        }
    }
    // The row id comes last so rows with equal index values always have one fixed order, and the
    // cheap first-row query agrees with the full keyset query.
    parts << (reverse ? QStringLiteral("rowid DESC") : QStringLiteral("rowid ASC"));
    return parts.join(u',');
}

// Columns follow m_columns order, so the values of readStored() line up with m_fields by index.
QString Recordset::selectColumnsSql() const {
    QStringList cols;
    for (const QString& c : m_columns) {
        cols << sql::quote(c);
    }
    return cols.join(u',');
}

// realTableName() returns an empty name for an unknown table. For a table set, m_columns is the
// list of catalogue field names and only the first row is read.
bool Recordset::openTableSet(const QString& table) {
    const QString real = m_db->realTableName(table);
    if (real.isEmpty()) {
        return setError(err::TableNotFound, engineText("Table %1 not found").arg(table), kSrc);
    }
    m_table = real;
    m_name = real;
    m_fields = m_db->fieldsOf(real);
    for (const FieldDef& f : m_fields) {
        m_columns << f.name;
    }
    return goFirstCheap();
}

// Leaves m_keysValid false and m_pos kUnknown, so the first call that needs a position goes
// through ensureKeys(), which reads the keyset and places this row in it.
bool Recordset::goFirstCheap() {
    // The first row without reading the whole keyset: table sets are often
    // opened only to seek or add rows.
    Statement* s = m_db->prepare(QStringLiteral("SELECT rowid FROM %1 ORDER BY %2 LIMIT 1")
                                     .arg(sql::quote(m_table), orderClause(false)));
    if (s == nullptr) {
        return false;
    }
    StatementGuard guard(s);
    const auto rc = s->step();
    if (rc == Statement::Step::Row) {
        m_currentRowid = s->columnInt64(0);
        m_pos = kUnknown;
        m_keysValid = false;
        m_afterDelete = false;
        return loadRow();
    }
    if (rc != Statement::Step::Done) {
        return m_db->fail(kSrc);
    }
    // Empty table: the keyset is known to be empty and position 0 equals the size, so isEOF() and
    // isBOF() are both true.
    m_keys.clear();
    m_keysValid = true;
    m_pos = 0;
    m_currentRowid.reset();
    m_current.clear();
    return true;
}

// Tries the updatable path first by reading the row id beside the user's columns; if that is not
// possible, it runs the query once as a read-only set. It appends to m_fields and m_columns, so
// callers must clear them before a rerun.
bool Recordset::openSqlSet(const QString& sqlText, const QVariantList& params) {
    m_sql = sqlText;
    m_params = params;
    m_name = sqlText;
    const QString trimmed = sqlText.trimmed();
    const QString upper = trimmed.toUpper();
    // An updatable set needs one table and plain columns: the row id is read
    // beside them to identify each row.
    static const QRegularExpression selectWord(QStringLiteral("^SELECT\\s+"),
                                               QRegularExpression::CaseInsensitiveOption);
    // capturedEnd() marks where the column list starts after "SELECT" and its whitespace.
    const auto select = selectWord.match(trimmed);
    if (m_type == Type::Dynaset && select.hasMatch() && !isWord(upper, "DISTINCT") &&
        !isWord(upper, "GROUP") && !isWord(upper, "UNION") && !isWord(upper, "JOIN") &&
        !isWord(upper, "HAVING")) {
        // Example: "SELECT a, b FROM t WHERE x=?" becomes "SELECT rowid AS qv_rowid__, a, b FROM t
        // WHERE x=?". Column 0 is the row id and the user's columns start at 1.
        const QString rowidSql =
            QStringLiteral("SELECT rowid AS qv_rowid__, ") + trimmed.mid(select.capturedEnd());
        // The probe may fail to prepare. The earlier error is restored afterwards, so a failed
        // probe leaves no error of its own, and the read-only path then reports errors for the
        // plain SQL.
        const EngineError saved = lastError();
        Statement* s = m_db->prepare(rowidSql);
        QString table;
        QStringList origins;
        // At least one user column is needed besides the row id.
        bool single = s != nullptr && s->columnCount() > 1;
        if (s != nullptr) {
            // Every user column must be a plain table column (known table and origin column;
            // expressions have neither), and all must come from one table, compared without case.
            for (int i = 1; i < s->columnCount() && single; ++i) {
                const QString tn = s->columnTable(i);
                const QString o = s->columnOrigin(i);
                if (tn.isEmpty() || o.isEmpty()) {
                    single = false;
                    break;
                }
                if (table.isEmpty()) {
                    table = tn;
                } else if (table.compare(tn, Qt::CaseInsensitive) != 0) {
                    single = false;
                }
                origins << o;
            }
        } else {
            setError(saved.number, saved.description, saved.source);
        }
        if (single) {
            // A wrong parameter count is an error here, not a reason to fall back to read-only.
            if (s->parameterCount() != params.size()) {
                return setError(err::TooFewParameters,
                                engineText("Expected %1 parameters").arg(s->parameterCount()),
                                kSrc);
            }
            const QList<FieldDef> tableFields = m_db->fieldsOf(table);
            QStringList names;
            for (int i = 1; i < s->columnCount(); ++i) {
                names << s->columnName(i);
            }
            for (int i = 0; i < origins.size(); ++i) {
                FieldDef f;
                for (const FieldDef& tf : tableFields) {
                    if (tf.name.compare(origins.at(i), Qt::CaseInsensitive) == 0) {
                        f = tf;
                    }
                }
                // A server folds unquoted names: keep the catalogue's case then.
                if (f.name.isEmpty() ||
                    names.at(i).compare(origins.at(i), Qt::CaseInsensitive) != 0 ||
                    !m_db->connection()->foldsNames()) {
                    f.name = names.at(i);
                }
                m_fields << f;
                // m_columns keeps the origin column, so an aliased field is still read and written
                // through its real column name.
                m_columns << origins.at(i);
            }
            m_table = table;
            // The probe statement is guarded only on this path, so it is released once the keys
            // are read.
            StatementGuard guard(s);
            for (int i = 0; i < params.size(); ++i) {
                s->bind(i + 1, params.at(i));
            }
            Statement::Step rc;
            m_keys.clear();
            // The keyset holds the row ids in the query's own order; the values are read later,
            // one row at a time, by loadRow().
            while ((rc = s->step()) == Statement::Step::Row) {
                m_keys.push_back(s->columnInt64(0));
            }
            if (rc != Statement::Step::Done) {
                return m_db->fail(kSrc);
            }
            m_keysValid = true;
            // goTo(0) loads the first row; with no rows, position 0 equals the size and the set is
            // at EOF.
            return goTo(0);
        }
    }
    // Read-only: the rows are read once.
    m_type = Type::ReadOnly;
    Statement* s = m_db->prepare(trimmed);
    if (s == nullptr) {
        return false;
    }
    StatementGuard guard(s);
    if (s->parameterCount() != params.size()) {
        return setError(err::TooFewParameters,
                        engineText("Expected %1 parameters").arg(s->parameterCount()), kSrc);
    }
    for (int i = 0; i < params.size(); ++i) {
        s->bind(i + 1, params.at(i));
    }
    // Catalogue fields are fetched once per source table, however many of its columns the query
    // returns.
    QHash<QString, QList<FieldDef>> tableFields;
    const int n = s->columnCount();
    m_fields.clear();
    for (int i = 0; i < n; ++i) {
        FieldDef f;
        const QString tn = s->columnTable(i);
        const QString o = s->columnOrigin(i);
        f.name = s->columnName(i);
        // Table columns take the catalogue definition, with the same name rule as the dynaset
        // path. Expression columns get a type only from a declared type; otherwise the type stays
        // 0 and values are kept raw.
        if (!tn.isEmpty() && !o.isEmpty()) {
            if (!tableFields.contains(tn)) {
                tableFields.insert(tn, m_db->fieldsOf(tn));
            }
            for (const FieldDef& tf : tableFields.value(tn)) {
                if (tf.name.compare(o, Qt::CaseInsensitive) == 0) {
                    const QString shown = f.name;
                    f = tf;
                    if (shown.compare(o, Qt::CaseInsensitive) != 0 ||
                        !m_db->connection()->foldsNames()) {
                        f.name = shown;
                    }
                }
            }
        } else if (const QString decl = s->columnDeclaredType(i); !decl.isEmpty()) {
            f.type = sql::typeFromDeclared(decl);
        }
        // The ordinal is the result column number, not the column's place in its table.
        f.ordinalPosition = i;
        m_fields << f;
        m_columns << f.name;
    }
    Statement::Step rc;
    m_rows.clear();
    // Every row is converted and copied now; later moves, finds and refreshes read only m_rows.
    while ((rc = s->step()) == Statement::Step::Row) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QVariant raw = s->column(i);
            row << (m_fields.at(i).type != 0 ? sql::fromStorage(m_fields.at(i).type, raw) : raw);
        }
        m_rows.push_back(std::move(row));
    }
    if (rc != Statement::Step::Done) {
        return m_db->fail(kSrc);
    }
    m_keysValid = true;
    return goTo(0);
}

// Reads one stored row by row id into values, converted by field type. A false return means a
// database error; true with *found false means the row no longer exists. lock adds the
// connection's row-lock suffix, which update() uses inside its write bracket.
bool Recordset::readStored(qint64 rowid, QVariantList* values, bool* found, bool lock) {
    Statement* s = m_db->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?%3")
                                     .arg(selectColumnsSql(), sql::quote(m_table),
                                          lock ? m_db->connection()->rowLockSuffix() : QString()));
    if (s == nullptr) {
        return false;
    }
    StatementGuard guard(s);
    s->bind(1, rowid);
    const auto rc = s->step();
    // Cleared before the result is checked, so a missing row leaves an empty list.
    values->clear();
    if (rc == Statement::Step::Row) {
        *found = true;
        for (int i = 0; i < m_fields.size(); ++i) {
            *values << sql::fromStorage(m_fields.at(i).type, s->column(i));
        }
        return true;
    }
    *found = false;
    if (rc != Statement::Step::Done) {
        return m_db->fail(kSrc);
    }
    return true;
}

// Sets m_current for the current position or row id and resets the deleted flag first.
bool Recordset::loadRow() {
    m_currentDeleted = false;
    if (m_type == Type::ReadOnly) {
        // goTo() clears m_current itself for positions off either end, so only in-range positions
        // reach the copy.
        if (m_pos >= 0 && m_pos < qsizetype(m_rows.size())) {
            m_current = m_rows.at(size_t(m_pos));
        }
        return true;
    }
    if (!m_currentRowid) {
        m_current.clear();
        return true;
    }
    bool found = false;
    if (!readStored(*m_currentRowid, &m_current, &found)) {
        return false;
    }
    if (!found) {
        // Deleted by another user: the row stays in the set and reports 3167.
        m_currentDeleted = true;
        // A list of nulls of the field count keeps index access in range; value() reports the
        // deleted error instead of returning these nulls.
        m_current = QVariantList(m_fields.size());
    }
    return true;
}

// Dynaset and read-only sets get their keys or rows at open, so only a Table set builds its keyset
// here, lazily, from all row ids in index order. The current row is then placed again.
bool Recordset::ensureKeys() {
    if (m_keysValid) {
        return locateCurrent();
    }
    if (m_type == Type::Table) {
        Statement* s = m_db->prepare(QStringLiteral("SELECT rowid FROM %1 ORDER BY %2")
                                         .arg(sql::quote(m_table), orderClause(false)));
        if (s == nullptr) {
            return false;
        }
        StatementGuard guard(s);
        m_keys.clear();
        Statement::Step rc;
        while ((rc = s->step()) == Statement::Step::Row) {
            m_keys.push_back(s->columnInt64(0));
        }
        if (rc != Statement::Step::Done) {
            return m_db->fail(kSrc);
        }
    }
    m_keysValid = true;
    // A valid position with a current row is found again by row id. A valid position with no row
    // is the end, so it moves to the new count; for example, 3 keys grown to 4 give position 4.
    if (m_pos >= 0 && m_currentRowid) {
        m_pos = kUnknown; // the keyset changed under the current row
    } else if (m_pos >= 0) {
        m_pos = qsizetype(m_keys.size());
    }
    return locateCurrent();
}

// Linear search for the current row id, so each call is proportional to the keyset size; it runs
// only when the position is kUnknown.
bool Recordset::locateCurrent() {
    if (m_pos != kUnknown) {
        return true;
    }
    if (!m_currentRowid) {
        m_pos = kNowhere;
        return true;
    }
    const auto it = std::find(m_keys.begin(), m_keys.end(), *m_currentRowid);
    if (it != m_keys.end()) {
        m_pos = it - m_keys.begin();
    } else {
        // The row left the set; continue from where it would have been.
        m_pos = kNowhere;
    }
    return true;
}

// Every move ends here. A pending AddNew or Edit is dropped silently. Off-range targets clamp:
// below 0 gives -1 (BOF), and n or more gives n (EOF). Example: 3 rows and goTo(5) gives m_pos 3
// with no current row.
bool Recordset::goTo(qsizetype pos) {
    if (m_editMode != EditMode::None) {
        cancelUpdate();
    }
    // After any move the current row is a real one, so the special start rule for the slot left by
    // a delete ends.
    m_afterDelete = false;
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    if (pos < 0) {
        m_pos = -1;
        m_currentRowid.reset();
        m_current.clear();
        return true;
    }
    if (pos >= n) {
        m_pos = n;
        m_currentRowid.reset();
        m_current.clear();
        return true;
    }
    m_pos = pos;
    if (m_type != Type::ReadOnly) {
        m_currentRowid = m_keys.at(size_t(pos));
    }
    return loadRow();
}

// These helpers return the result of setError(), so callers can write "return noCurrent();".
bool Recordset::noCurrent() {
    return setError(err::NoCurrentRecord, engineText("No current record"), kSrc);
}

bool Recordset::invalidObject() {
    return setError(3420, engineText("Object invalid or no longer set"), kSrc);
}

bool Recordset::readOnlyObject() {
    return setError(err::ReadOnlyObject, engineText("Database or object is read-only"), kSrc);
}

bool Recordset::moveFirst() {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (!ensureKeys()) {
        return false;
    }
    return goTo(0);
}

// An empty set goes to position 0, which goTo() treats as EOF.
bool Recordset::moveLast() {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (!ensureKeys()) {
        return false;
    }
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    return goTo(n == 0 ? 0 : n - 1);
}

// After deleteRow() the erased key's slot holds the row that followed it, so the next row is at
// m_pos itself. Example: keys [10,20,30] at 20, delete, keys [10,30] at position 1, and moveNext()
// lands on 30.
bool Recordset::moveNext() {
    if (!dbAlive()) {
        return invalidObject();
    }
    const bool afterDelete = m_afterDelete;
    if (!ensureKeys()) {
        return false;
    }
    // kNowhere (after a failed seek or a row that left the set) and EOF both refuse to move
    // forward.
    if (m_pos == kNowhere || isEOF()) {
        return noCurrent();
    }
    return goTo(afterDelete ? m_pos : m_pos + 1);
}

bool Recordset::movePrevious() {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (!ensureKeys()) {
        return false;
    }
    // Unlike moveNext(), no delete adjustment: the row before the emptied slot is m_pos - 1.
    if (m_pos == kNowhere || isBOF()) {
        return noCurrent();
    }
    return goTo(m_pos - 1);
}

// kUnknown means a row is current but not yet placed, so it is not EOF; kNowhere counts as EOF.
bool Recordset::isEOF() {
    if (m_pos == kUnknown) {
        return false;
    }
    if (m_pos == kNowhere) {
        return true;
    }
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    return n == 0 || m_pos >= n;
}

// An empty set is both BOF and EOF; kNowhere is EOF only.
bool Recordset::isBOF() {
    if (m_pos == kUnknown || m_pos == kNowhere) {
        return false;
    }
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    return n == 0 || m_pos < 0;
}

// A Table set without a keyset asks the database for its count instead of reading every key. A
// dynaset counts its keys, including rows it added and excluding rows it deleted.
int Recordset::recordCount() {
    if (m_type == Type::ReadOnly) {
        return int(m_rows.size());
    }
    if (m_type == Type::Table && !m_keysValid && dbAlive()) {
        return int(m_db->recordCount(m_table));
    }
    return int(m_keys.size());
}

// Drops any pending edit. A Table set restarts at the first row of the current order; an SQL set
// reruns its text with the same parameters.
bool Recordset::requery() {
    if (!dbAlive()) {
        return invalidObject();
    }
    cancelUpdate();
    if (m_type == Type::Table) {
        m_keysValid = false;
        return goFirstCheap();
    }
    const Type wanted = m_type;
    // openSqlSet() appends to these lists, so they must be emptied before the rerun.
    m_fields.clear();
    m_columns.clear();
    m_keys.clear();
    m_rows.clear();
    m_type = wanted;
    return openSqlSet(m_sql, m_params);
}

// Without a current row this sets the no-current-record error and returns an empty array.
QByteArray Recordset::bookmark() {
    if (m_type == Type::ReadOnly) {
        if (m_pos < 0 || m_pos >= qsizetype(m_rows.size())) {
            noCurrent();
            return {};
        }
        return rowidBookmark(m_pos);
    }
    if (!m_currentRowid) {
        noCurrent();
        return {};
    }
    return rowidBookmark(*m_currentRowid);
}

// Only 8-byte values are accepted. A read-only bookmark must be an in-range position; any other
// bookmark must name a row id still in the keyset, which is built first for a Table set.
bool Recordset::setBookmark(const QByteArray& b) {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (b.size() != 8) {
        return setError(err::BadBookmark, engineText("Not a valid bookmark"), kSrc);
    }
    qint64 id = 0;
    std::memcpy(&id, b.constData(), 8);
    if (m_type == Type::ReadOnly) {
        if (id < 0 || id >= qint64(m_rows.size())) {
            return setError(err::BadBookmark, engineText("Not a valid bookmark"), kSrc);
        }
        return goTo(id);
    }
    if (!ensureKeys()) {
        return false;
    }
    const auto it = std::find(m_keys.begin(), m_keys.end(), id);
    if (it == m_keys.end()) {
        return setError(err::BadBookmark, engineText("Not a valid bookmark"), kSrc);
    }
    return goTo(it - m_keys.begin()); // re-reads the row: a bookmark set to itself refreshes it
}

// Example: 4 rows at position 1 give 25. Before the first row gives 0 and after the last gives
// 100.
double Recordset::percentPosition() {
    if (!ensureKeys()) {
        return 0;
    }
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    if (n == 0 || m_pos < 0) {
        return 0;
    }
    if (m_pos >= n) {
        return 100;
    }
    return 100.0 * double(m_pos) / double(n);
}

// The product is truncated and then clamped to a real row. Example: 5 rows and 50% give 2.5, so
// row 2; 100% gives 5, clamped to row 4; negative values give row 0.
bool Recordset::setPercentPosition(double percent) {
    if (!ensureKeys()) {
        return false;
    }
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    if (n == 0) {
        return noCurrent();
    }
    qsizetype pos = qsizetype(percent / 100.0 * double(n));
    pos = std::clamp<qsizetype>(pos, 0, n - 1);
    return goTo(pos);
}

// Returns -1 when neither the exact nor the case-insensitive pass finds the name.
int Recordset::fieldIndex(const QString& name) const {
    // Callers mostly spell names as stored: try the cheap exact match first.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name == name) {
            return i;
        }
    }
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QVariant Recordset::value(const QString& field) {
    const int i = fieldIndex(field);
    if (i < 0) {
        setError(err::ItemNotFound, engineText("Item %1 not found in this collection").arg(field),
                 kSrc);
        return {};
    }
    return value(i);
}

// During AddNew or Edit the buffer is read, so pending changes are visible before update().
// Otherwise a deleted row reports the deleted error and no row reports no current record.
QVariant Recordset::value(int i) {
    if (i < 0 || i >= m_fields.size()) {
        setError(err::ItemNotFound, engineText("Item not found in this collection"), kSrc);
        return {};
    }
    if (m_editMode != EditMode::None) {
        return m_buffer.value(i);
    }
    if (m_afterDelete || m_currentDeleted) {
        setError(err::DeletedByOther, engineText("Record is deleted"), kSrc);
        return {};
    }
    if (m_current.isEmpty()) {
        noCurrent();
        return {};
    }
    return m_current.value(i);
}

bool Recordset::setValue(const QString& field, const QVariant& v) {
    const int i = fieldIndex(field);
    if (i < 0) {
        return setError(err::ItemNotFound,
                        engineText("Item %1 not found in this collection").arg(field), kSrc);
    }
    return setValue(i, v);
}

// Every accepted value marks its field dirty, so update() and insertBuffer() write only those
// columns. Common value and field type pairs skip the toStorage() round trip.
bool Recordset::setValue(int i, const QVariant& v) {
    if (i < 0 || i >= m_fields.size()) {
        return setError(err::ItemNotFound, engineText("Item not found in this collection"), kSrc);
    }
    if (m_editMode == EditMode::None) {
        return setError(err::UpdateWithoutEdit,
                        engineText("Update or CancelUpdate without AddNew or Edit"), kSrc);
    }
    const FieldDef& f = m_fields.at(i);
    // Fast paths for the values collection writes by the thousand.
    const int vt = v.typeId();
    const bool number = vt == QMetaType::Double || vt == QMetaType::Float || vt == QMetaType::Int ||
                        vt == QMetaType::LongLong;
    // Single fields round through float, so the buffer already holds the value as it will read
    // back.
    if (number && (f.type == dbSingle || f.type == dbDouble)) {
        const double d = v.toDouble();
        m_buffer[i] = f.type == dbSingle ? double(float(d)) : d;
        m_dirty[size_t(i)] = true;
        return true;
    }
    // Text fits when the field has no size (0 or less) or the string is short enough. Longer text
    // takes the general path, which can report the field as too small.
    if (vt == QMetaType::QString && f.type == dbText &&
        (f.size <= 0 || v.toString().size() <= f.size)) {
        m_buffer[i] = v;
        m_dirty[size_t(i)] = true;
        return true;
    }
    // A QDate becomes midnight, and milliseconds are dropped: 12:30:45.678 is kept as 12:30:45.
    if (f.type == dbDate &&
        (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)) {
        // Kept as a date (to the second); written as text once, by update().
        QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        if (!dt.isValid()) {
            return setError(err::ConversionError, engineText("Data type conversion error"), kSrc);
        }
        if (const QTime t = dt.time(); t.msec() != 0) {
            dt.setTime(QTime(t.hour(), t.minute(), t.second()));
        }
        m_buffer[i] = dt;
        m_dirty[size_t(i)] = true;
        return true;
    }
    // General path: convert to the stored form, which checks the value, then back to the read
    // form, so the buffer holds what a reload would give.
    int e = 0;
    const QVariant stored = sql::toStorage(f, v, &e);
    if (e != 0) {
        return setError(e,
                        e == err::FieldTooSmall ? engineText("The field is too small for the value")
                                                : engineText("Data type conversion error"),
                        kSrc);
    }
    m_buffer[i] = sql::fromStorage(m_fields.at(i).type, stored);
    m_dirty[size_t(i)] = true;
    return true;
}

// Starts a new row whose buffer holds the field defaults. Fields with a non-null default are
// marked dirty so the INSERT names them; the others are left out for the database to fill.
bool Recordset::addNew() {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (!isUpdatable()) {
        return readOnlyObject();
    }
    // Auto-increment fields and fields without a default literal stay null. A quoted literal is
    // unquoted with '' turned into ', so 'O''Brien' gives O'Brien; any other literal is read as a
    // number.
    if (m_defaults.size() != m_fields.size()) {
        // The defaults of the fields, worked out once per set.
        m_defaults = QVariantList(m_fields.size());
        for (int i = 0; i < m_fields.size(); ++i) {
            const FieldDef& f = m_fields.at(i);
            const QString lit = sql::defaultLiteral(f);
            if (lit.isEmpty() || (f.attributes & dbAutoIncrField) != 0) {
                continue;
            }
            QVariant d;
            if (lit.startsWith(u'\'')) {
                d = lit.mid(1, lit.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            } else {
                d = lit.toDouble();
            }
            int e = 0;
            const QVariant stored = sql::toStorage(f, d, &e);
            // A default that does not convert is left null rather than failing addNew().
            if (e == 0) {
                m_defaults[i] = sql::fromStorage(f.type, stored);
            }
        }
    }
    m_buffer = m_defaults;
    m_dirty.assign(size_t(m_fields.size()), false);
    for (int i = 0; i < m_fields.size(); ++i) {
        m_dirty[size_t(i)] = !m_defaults.at(i).isNull();
    }
    m_editMode = EditMode::AddNew;
    return true;
}

// Re-reads the stored row only to catch a deletion by another user. The buffer starts from
// m_current, the values as last loaded, which update() later compares with the stored row.
bool Recordset::edit() {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (!isUpdatable()) {
        return readOnlyObject();
    }
    if (m_afterDelete || !m_currentRowid) {
        return noCurrent();
    }
    QVariantList now;
    bool found = false;
    if (!readStored(*m_currentRowid, &now, &found)) {
        return false;
    }
    if (!found || m_currentDeleted) {
        return setError(err::DeletedByOther, engineText("Record is deleted"), kSrc);
    }
    m_buffer = m_current;
    m_dirty.assign(size_t(m_fields.size()), false);
    m_editMode = EditMode::Edit;
    return true;
}

void Recordset::cancelUpdate() {
    m_editMode = EditMode::None;
    m_buffer.clear();
    m_dirty.clear();
}

// Inside a caller's transaction a savepoint is used instead, so a failed write rolls back only
// itself. *ownTransaction tells writeEnd() which statements close the bracket.
bool Recordset::writeBegin(bool* ownTransaction) {
    // Outside a caller's transaction the write lock is taken first, so the
    // check of the stored row and the write see the same data.
    *ownTransaction = !m_db->inTransaction();
    Statement* s = m_db->prepare(*ownTransaction ? m_db->connection()->beginWriteSql()
                                                 : QStringLiteral("SAVEPOINT qv_write"));
    if (s == nullptr) {
        return false;
    }
    StatementGuard guard(s);
    const auto rc = s->step();
    if (rc != Statement::Step::Done) {
        return m_db->fail(kSrc);
    }
    return true;
}

// Closes the bracket opened by writeBegin(): commit or release on success, rollback on failure.
// The write's own error is saved first and restored, so a rollback does not hide it.
bool Recordset::writeEnd(bool ownTransaction, bool ok) {
    const EngineError saved = lastError();
    const char* sqlText =
        ok ? (ownTransaction ? "COMMIT" : "RELEASE qv_write")
           : (ownTransaction ? "ROLLBACK" : "ROLLBACK TO qv_write; RELEASE qv_write");
    Connection* conn = m_db->connection();
    conn->resetAll();
    const bool done = conn->exec(QString::fromLatin1(sqlText));
    if (!ok) {
        // If the connection is still inside a transaction after the rollback text, one more quiet
        // ROLLBACK is issued.
        if (ownTransaction && !conn->autocommit()) {
            conn->execQuietly(QStringLiteral("ROLLBACK"));
        }
        setError(saved.number, saved.description, saved.source);
        return false;
    }
    // A failed COMMIT or RELEASE records its error, then rolls back an own transaction that is
    // still open.
    if (!done) {
        m_db->fail(kSrc);
        if (ownTransaction && !conn->autocommit()) {
            conn->execQuietly(QStringLiteral("ROLLBACK"));
        }
        return false;
    }
    return true;
}

// AddNew inserts without a bracket. Edit is optimistic: inside the write bracket the row is
// re-read with a lock and compared with m_current. A change since loading reports
// changed-by-other, and a missing row reports deleted.
bool Recordset::update() {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (m_editMode == EditMode::None) {
        return setError(err::UpdateWithoutEdit,
                        engineText("Update or CancelUpdate without AddNew or Edit"), kSrc);
    }
    if (m_editMode == EditMode::AddNew) {
        return insertBuffer();
    }
    bool own = false;
    if (!writeBegin(&own)) {
        return false;
    }
    bool ok = true;
    qint64 written = 0;
    {
        QVariantList stored;
        bool found = false;
        ok = readStored(*m_currentRowid, &stored, &found, true);
        if (ok && !found) {
            ok = setError(err::DeletedByOther, engineText("Record is deleted"), kSrc);
        }
        if (ok && stored != m_current) {
            ok = setError(err::ChangedByOther,
                          engineText("The data has been changed by another user"), kSrc);
        }
        QStringList sets;
        QVariantList values;
        // Only dirty fields are written. With none dirty, no UPDATE runs, but the bracket still
        // closes and the row is reloaded.
        for (int i = 0; ok && i < m_fields.size(); ++i) {
            if (!m_dirty[size_t(i)]) {
                continue;
            }
            int e = 0;
            values << sql::toStorage(m_fields.at(i), m_buffer.at(i), &e);
            sets << sql::quote(m_columns.at(i)) + QStringLiteral("=?");
        }
        if (ok && !sets.isEmpty()) {
            values << *m_currentRowid;
            ok = m_db->execute(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                                   .arg(sql::quote(m_table), sets.join(u',')),
                               values);
        }
        // Recorded whatever ok is; it is used only once writeEnd() has succeeded.
        written = *m_currentRowid;
    }
    if (!writeEnd(own, ok)) {
        return false;
    }
    // The bookmark of the written row is kept, the buffer dropped, and the row reloaded so
    // m_current matches storage for the next edit.
    m_lastModified = rowidBookmark(written);
    cancelUpdate();
    return loadRow();
}

// The SQL text is cached with the dirty mask it was built for, so repeated addNew() calls setting
// the same fields reuse it. Example: fields A, B, C with dirty [1,0,1] give INSERT INTO t (A,C)
// VALUES(?,?), plus the connection's suffix.
bool Recordset::insertBuffer() {
    // One INSERT is atomic on its own: no transaction bracket is needed, which
    // keeps bulk writes (collection) close to plain SQLite.
    if (m_insertMask != m_dirty || m_insertSql.isEmpty()) {
        QStringList cols;
        QStringList marks;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_dirty[size_t(i)]) {
                cols << sql::quote(m_columns.at(i));
                marks << QStringLiteral("?");
            }
        }
        m_insertSql = cols.isEmpty()
                          ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(sql::quote(m_table))
                          : QStringLiteral("INSERT INTO %1 (%2) VALUES(%3)")
                                .arg(sql::quote(m_table), cols.join(u','), marks.join(u','));
        m_insertSql += m_db->connection()->insertRowidSuffix();
        m_insertMask = m_dirty;
    }
    Statement* s = m_db->prepare(m_insertSql);
    if (s == nullptr) {
        return false;
    }
    Statement::Step rc;
    {
        StatementGuard guard(s);
        int n = 1;
        // n counts bound parameters only, so it follows the order of the "?" marks built above.
        for (int i = 0; i < m_fields.size(); ++i) {
            if (!m_dirty[size_t(i)]) {
                continue;
            }
            // The buffer holds values already checked and converted by setValue().
            s->bind(n++, m_buffer.at(i));
        }
        rc = s->step();
    }
    if (rc != Statement::Step::Done) {
        return m_db->fail(kSrc);
    }
    // The new row id feeds the LastModified bookmark and, for a dynaset, the keyset.
    const qint64 written = m_db->connection()->lastInsertRowid();
    m_lastModified = rowidBookmark(written);
    // The current row does not change. A Table set marks its keyset stale: a current row is placed
    // again by row id, and a set at EOF keeps its position, which ensureKeys() moves to the new
    // end.
    if (m_type == Type::Dynaset) {
        m_keys.push_back(written); // new rows join the end of a dynaset
    } else {
        m_keysValid = false;
        if (m_pos >= 0) {
            m_pos = m_currentRowid ? kUnknown : m_pos;
        }
    }
    cancelUpdate();
    return true;
}

// Deletes the current row inside a write bracket. Zero affected rows means another user deleted it
// first.
bool Recordset::deleteRow() {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (!isUpdatable()) {
        return readOnlyObject();
    }
    if (m_afterDelete || !m_currentRowid) {
        return noCurrent();
    }
    cancelUpdate();
    bool own = false;
    if (!writeBegin(&own)) {
        return false;
    }
    int n = 0;
    bool ok = m_db->execute(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(sql::quote(m_table)),
                            {*m_currentRowid}, &n);
    if (ok && n == 0) {
        ok = setError(err::DeletedByOther, engineText("Record is deleted"), kSrc);
    }
    if (!writeEnd(own, ok)) {
        return false;
    }
    // The erased key's slot then holds the following row and m_pos stays on it; m_afterDelete
    // makes moveNext() and findNext() start there. A stale Table keyset is rebuilt later without
    // the row.
    if (m_keysValid) {
        locateCurrent();
        if (m_pos >= 0 && m_pos < qsizetype(m_keys.size()) &&
            m_keys.at(size_t(m_pos)) == *m_currentRowid) {
            m_keys.erase(m_keys.begin() + m_pos);
        }
    }
    m_currentRowid.reset();
    m_current.clear();
    m_afterDelete = true;
    return true;
}

// Only Table sets take an index. Names match without case; a new index drops any edit and reopens
// at the first row in the new order.
bool Recordset::setIndex(const QString& index) {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (m_type != Type::Table) {
        return setError(err::NotSupported,
                        engineText("Operation is not supported for this type of object"), kSrc);
    }
    const QList<IndexDef> list = m_db->indexesOf(m_table);
    for (const IndexDef& i : list) {
        if (i.name.compare(index, Qt::CaseInsensitive) == 0) {
            m_index = i;
            m_indexName = i.name;
            cancelUpdate();
            m_keysValid = false;
            return goFirstCheap();
        }
    }
    return setError(err::NoSuchIndex, engineText("'%1' is not an index in this table").arg(index),
                    kSrc);
}

// Needs a current index. The key list may be any non-empty prefix of the index fields, and
// comparison must be =, >=, >, <= or <. Each key is converted by its field type before binding.
bool Recordset::seek(const QString& comparison, const QVariantList& keys) {
    if (!dbAlive()) {
        return invalidObject();
    }
    if (m_type != Type::Table || m_indexName.isEmpty()) {
        return setError(3019, engineText("Operation invalid without a current index"), kSrc);
    }
    const QStringList names = m_index.fieldNames();
    const QStringList raw = m_index.fields.split(u';', Qt::SkipEmptyParts);
    const QString op = comparison.trimmed();
    if (keys.isEmpty() || keys.size() > names.size() ||
        !QStringList{QStringLiteral("="), QStringLiteral(">="), QStringLiteral(">"),
                     QStringLiteral("<="), QStringLiteral("<")}
             .contains(op)) {
        return setError(err::InvalidOperation, engineText("Invalid seek"), kSrc);
    }
    cancelUpdate();
    QVariantList values;
    QStringList cols;
    QList<bool> desc;
    for (int i = 0; i < keys.size(); ++i) {
        const int fi = fieldIndex(names.at(i));
        int e = 0;
        values << (fi >= 0 ? sql::toStorage(m_fields.at(fi), keys.at(i), &e) : keys.at(i));
        if (e != 0) {
            return setError(3464, engineText("Data type mismatch in criteria expression"), kSrc);
        }
        cols << sql::quote(names.at(i));
        desc << raw.value(i).trimmed().startsWith(u'-');
    }
    QString where;
    QVariantList bound;
    bool reverse = false;
    // Equality on every given field; the first match in index order wins.
    if (op == QLatin1String("=")) {
        QStringList eq;
        for (int i = 0; i < cols.size(); ++i) {
            eq << cols.at(i) + QStringLiteral("=?");
            bound << values.at(i);
        }
        where = eq.join(QLatin1String(" AND "));
    } else {
        // Lexicographic comparison in index order (descending fields reversed).
        const bool greater = op.startsWith(u'>');
        // For < and <= the order is reversed, so LIMIT 1 returns the nearest row below the key.
        reverse = !greater;
        QStringList terms;
        for (int j = 0; j < cols.size(); ++j) {
            QStringList t;
            for (int k = 0; k < j; ++k) {
                t << cols.at(k) + QStringLiteral("=?");
                bound << values.at(k);
            }
            // A descending field flips the test. Example: ascending (A,B), keys (5,'x') and ">"
            // give (A>?) OR (A=? AND B>?) with values [5,5,'x']; ">=" adds (A=? AND B=?).
            const bool up = greater != desc.at(j);
            t << cols.at(j) + (up ? QStringLiteral(">?") : QStringLiteral("<?"));
            bound << values.at(j);
            terms << u'(' + t.join(QLatin1String(" AND ")) + u')';
        }
        if (op.endsWith(u'=')) {
            QStringList t;
            for (int k = 0; k < cols.size(); ++k) {
                t << cols.at(k) + QStringLiteral("=?");
                bound << values.at(k);
            }
            terms << u'(' + t.join(QLatin1String(" AND ")) + u')';
        }
        where = terms.join(QLatin1String(" OR "));
    }
    // LIMIT 1 in index order, or in reversed index order, returns the first row that passes the
    // comparison.
    Statement* s = m_db->prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %2 ORDER BY %3 LIMIT 1")
                                     .arg(sql::quote(m_table), where, orderClause(reverse)));
    if (s == nullptr) {
        return false;
    }
    qint64 found = 0;
    Statement::Step rc;
    {
        StatementGuard guard(s);
        for (int i = 0; i < bound.size(); ++i) {
            s->bind(i + 1, bound.at(i));
        }
        rc = s->step();
        if (rc == Statement::Step::Row) {
            found = s->columnInt64(0);
        }
    }
    m_afterDelete = false;
    // A found row is loaded by row id and placed in the keyset later. No match leaves no current
    // row at kNowhere, which isEOF() reports as EOF.
    if (rc == Statement::Step::Row) {
        m_noMatch = false;
        m_currentRowid = found;
        m_pos = kUnknown;
        return loadRow();
    }
    if (rc != Statement::Step::Done) {
        return m_db->fail(kSrc);
    }
    m_noMatch = true;
    m_currentRowid.reset();
    m_current.clear();
    m_pos = kNowhere;
    return true;
}

// criteria is placed as SQL text inside the WHERE, and params are bound by position. *ok is false
// when prepare or step fails.
QList<qint64> Recordset::matchingRowids(const QString& criteria, const QVariantList& params,
                                        bool* ok) {
    QList<qint64> out;
    *ok = false;
    Statement* s = m_db->prepare(
        QStringLiteral("SELECT rowid FROM %1 WHERE (%2)").arg(sql::quote(m_table), criteria));
    if (s == nullptr) {
        return out;
    }
    StatementGuard guard(s);
    for (int i = 0; i < params.size(); ++i) {
        s->bind(i + 1, params.at(i));
    }
    Statement::Step rc;
    while ((rc = s->step()) == Statement::Step::Row) {
        out << s->columnInt64(0);
    }
    if (rc != Statement::Step::Done) {
        m_db->fail(kSrc);
        return out;
    }
    *ok = true;
    return out;
}

// Scans positions from start, forward or backward, and moves to the first match. With no match,
// m_noMatch is set, the position is kept and true is returned. A start outside 0..n-1 in the scan
// direction checks no row.
bool Recordset::find(const QString& criteria, const QVariantList& params, bool forward,
                     qsizetype start) {
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    auto step = [&](auto&& matches) -> bool {
        for (qsizetype i = start; forward ? i < n : i >= 0; i += forward ? 1 : -1) {
            if (matches(i)) {
                m_noMatch = false;
                return goTo(i);
            }
        }
        m_noMatch = true;
        return true;
    };
    // Each cached row is bound as ?1..?n in a one-row subquery that names its columns after the
    // fields, so criteria can use field names. The caller's params are bound after them, from row
    // size + 1.
    if (m_type == Type::ReadOnly) {
        QStringList cols;
        for (int i = 0; i < m_fields.size(); ++i) {
            cols << QStringLiteral("?%1%2 AS %3")
                        .arg(i + 1)
                        .arg(m_db->connection()->parameterCast(m_fields.at(i).type),
                             sql::quote(m_fields.at(i).name));
        }
        Statement* s =
            m_db->prepare(QStringLiteral("SELECT 1 FROM (SELECT %1) AS qv_row WHERE (%2)")
                              .arg(cols.join(u','), criteria));
        if (s == nullptr) {
            return false;
        }
        bool failed = false;
        const bool r = step([&](qsizetype i) {
            StatementGuard guard(s);
            const QVariantList& row = m_rows.at(size_t(i));
            for (int c = 0; c < row.size(); ++c) {
                s->bind(c + 1, row.at(c));
            }
            for (int p = 0; p < params.size(); ++p) {
                s->bind(int(row.size()) + p + 1, params.at(p));
            }
            const auto rc = s->step();
            // Any step error over the scan reports invalid criteria, even if a row matched.
            failed = failed || (rc != Statement::Step::Row && rc != Statement::Step::Done);
            return rc == Statement::Step::Row;
        });
        return failed ? setError(err::SyntaxError, engineText("Invalid criteria"), kSrc) : r;
    }
    bool ok = false;
    // One query finds every matching row id; the keyset is then walked in set order, so the first
    // match follows the set's order, not the query's.
    const QList<qint64> ids = matchingRowids(criteria, params, &ok);
    if (!ok) {
        return false;
    }
    const QSet<qint64> set(ids.begin(), ids.end());
    return step([&](qsizetype i) { return set.contains(m_keys.at(size_t(i))); });
}

// A dead database reports the invalid-object error; a failed keyset read returns false with the
// error it set.
bool Recordset::findFirst(const QString& criteria, const QVariantList& params) {
    if (!dbAlive() || !ensureKeys()) {
        return dbAlive() ? false : invalidObject();
    }
    return find(criteria, params, true, 0);
}

bool Recordset::findLast(const QString& criteria, const QVariantList& params) {
    if (!dbAlive() || !ensureKeys()) {
        return dbAlive() ? false : invalidObject();
    }
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    // On an empty set the start is -1, so nothing is scanned and no match is reported.
    return find(criteria, params, false, n - 1);
}

bool Recordset::findNext(const QString& criteria, const QVariantList& params) {
    if (!dbAlive() || !ensureKeys()) {
        return dbAlive() ? false : invalidObject();
    }
    // After a delete the search starts at the emptied slot, which holds the following row; before
    // the first row it starts at 0; otherwise at the next row. Example: at position 2 it scans
    // from 3.
    const qsizetype from = m_afterDelete ? m_pos : (m_pos < 0 ? 0 : m_pos + 1);
    return find(criteria, params, true, from);
}

bool Recordset::findPrevious(const QString& criteria, const QVariantList& params) {
    if (!dbAlive() || !ensureKeys()) {
        return dbAlive() ? false : invalidObject();
    }
    const qsizetype n =
        m_type == Type::ReadOnly ? qsizetype(m_rows.size()) : qsizetype(m_keys.size());
    // From EOF, where m_pos equals n, the search starts at the last row: 5 rows give start 4.
    return find(criteria, params, false, std::min<qsizetype>(m_pos, n) - 1);
}

// Re-reads the current row from storage, which clears a stale deleted flag when the row exists. A
// read-only set only copies its cached row again.
bool Recordset::refresh() {
    if (!dbAlive()) {
        return invalidObject();
    }
    return loadRow();
}

} // namespace qv::db

#pragma once

#include "database/engine/SchemaObjects.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace qv::db {

class Database;

// A set of rows with a current row. Rows are identified by their row id, read
// when the set is opened (the "keyset"); the values of the current row are read
// when the set moves onto it, so a dynaset sees other users' changes and finds
// rows deleted by them (3167). No read lock is held between calls.
//
// Writes are checked optimistically: update() and deleteRow() fail with 3197
// when the row's stored values differ from those read when the set moved onto
// it, with 3167 when the row is gone, and with a row-lock error (3260) while
// another connection is writing.
class Recordset {
public:
    enum class Type { Table, Dynaset, ReadOnly };
    enum class EditMode { None, Edit, AddNew };

    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    Type type() const { return m_type; }
    // Table name for a table-type set or an updatable dynaset, else the SQL.
    QString name() const { return m_name; }
    bool isUpdatable() const { return m_type != Type::ReadOnly; }
    void close();

    // Moves; each returns false on failure (lastError()). Moving past the end
    // sets EOF, before the start BOF; a move on an empty set sets both.
    bool moveFirst();
    bool moveLast();
    bool moveNext();
    bool movePrevious();
    bool isEOF();
    bool isBOF();
    // Exact number of rows in the set.
    int recordCount();
    // Re-reads the set (its SQL or its table) and goes to the first row.
    bool requery();

    // Bookmarks identify a row for the life of this set; 3159 when invalid.
    QByteArray bookmark();
    bool setBookmark(const QByteArray& bookmark);
    // Bookmark of the row last added or changed through this set.
    QByteArray lastModified() const { return m_lastModified; }

    // Position as a percentage 0..100 of the current row in the set.
    double percentPosition();
    bool setPercentPosition(double percent);

    // Fields of the set (names, types, sizes, validation text).
    int fieldCount() const { return m_fields.size(); }
    const FieldDef& field(int i) const { return m_fields.at(i); }
    int fieldIndex(const QString& name) const; // case-insensitive, -1 when absent
    // Current row's value (the edit buffer while editing). Dates come as
    // QDateTime, yes/no as bool. An unknown name gives 3265, no current row 3021.
    QVariant value(const QString& field);
    QVariant value(int i);
    bool setValue(const QString& field, const QVariant& v);
    bool setValue(int i, const QVariant& v);

    // Editing.
    bool addNew();
    bool edit();
    bool update();
    void cancelUpdate();
    bool deleteRow();
    EditMode editMode() const { return m_editMode; }

    // Table-type sets only: the current index orders the set ("Ordem1");
    // seek with "=", ">=", ">", "<=" or "<" on up to four key values in index
    // order. A failed seek sets noMatch() and leaves no current row.
    bool setIndex(const QString& index);
    QString index() const { return m_indexName; }
    bool seek(const QString& comparison, const QVariantList& keys);
    bool noMatch() const { return m_noMatch; }

    // Find the first / next / previous / last row satisfying an SQL condition
    // (bound parameters "?" in `params`). When nothing matches, noMatch() is set
    // and the set stays on the row it was on.
    bool findFirst(const QString& criteria, const QVariantList& params = {});
    bool findNext(const QString& criteria, const QVariantList& params = {});
    bool findPrevious(const QString& criteria, const QVariantList& params = {});
    bool findLast(const QString& criteria, const QVariantList& params = {});

    // Re-reads the current row from the file.
    bool refresh();

private:
    friend class Database;
    Recordset(Database* db, std::weak_ptr<int> alive, Type type);

    bool openTableSet(const QString& table);
    bool openSqlSet(const QString& sql, const QVariantList& params);
    bool ensureKeys();
    bool loadRow();
    bool goTo(qsizetype pos);
    bool dbAlive() const;
    bool find(const QString& criteria, const QVariantList& params, bool forward, qsizetype start);
    QList<qint64> matchingRowids(const QString& criteria, const QVariantList& params, bool* ok);
    QString selectColumnsSql() const;

    Database* m_db = nullptr;
    std::weak_ptr<int> m_alive;
    Type m_type;
    QString m_name;  // table or SQL
    QString m_table; // underlying table ("" for read-only SQL sets)
    QString m_sql;
    QVariantList m_params;
    QList<FieldDef> m_fields;
    QStringList m_columns; // stored column of each field (table sets)

    // Keyset: row ids (table and updatable sets) or materialised rows (read-only).
    std::vector<qint64> m_keys;
    std::vector<QVariantList> m_rows;
    bool m_keysValid = false;
    // -1 BOF, size() EOF; kUnknown: on m_currentRowid, place in the keyset not
    // known yet (after a seek); kNowhere: no current row (after a failed seek).
    static constexpr qsizetype kUnknown = -2;
    static constexpr qsizetype kNowhere = -3;
    qsizetype m_pos = -1;
    std::optional<qint64> m_currentRowid;

    QVariantList m_current; // values read for the current row
    bool m_currentDeleted = false;
    QVariantList m_buffer; // edit buffer
    EditMode m_editMode = EditMode::None;
    QByteArray m_lastModified;

    QString m_indexName;
    IndexDef m_index;
    bool m_noMatch = false;
    std::vector<bool> m_dirty;
    bool m_afterDelete = false; // the current row was deleted through this set

    QString orderClause(bool reverse) const;
    bool locateCurrent();
    bool goFirstCheap();
    bool noCurrent();
    bool invalidObject();  // 3420: the database behind the set was closed
    bool readOnlyObject(); // a write on a read-only set
    bool writeBegin(bool* ownTransaction);
    bool writeEnd(bool ownTransaction, bool ok);
    bool readStored(qint64 rowid, QVariantList* values, bool* found, bool lock = false);
    bool insertBuffer();
    QString m_insertSql; // INSERT for the fields last set
    std::vector<bool> m_insertMask;
    QVariantList m_defaults; // default value of each field for addNew()
};

} // namespace qv::db

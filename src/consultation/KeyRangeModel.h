#pragma once

#include "consultation/GridQuery.h"
#include "consultation/GridValues.h"
#include "database/engine/SchemaObjects.h"

#include <QAbstractTableModel>
#include <QList>

#include <functional>
#include <memory>
#include <vector>

namespace qv::db {
class Database;
}

namespace qv::consultation {

// How a grid column shows its field: caption, width in twips and display
// format ("dd/MM/yy hh:mm:ss" for dates, "#,##0.00" for numbers, "" for the
// value's own text).
struct GridColumn {
    QString field;
    QString caption;
    int widthTwips = 0;
    QString format;
};

// A read-only table model over a GridQuery that reads the rows it is asked
// for by key range: each page is one query continuing from the keys of the
// nearest page already read (or from either end), so opening, scrolling and
// jumping to the end cost the same whatever the number of rows, and only a
// bounded number of pages is kept in memory. The exact row count is one
// COUNT(*), made when asked (the grid shows its first screen before).
class KeyRangeModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit KeyRangeModel(db::Database& db, QObject* parent = nullptr);
    ~KeyRangeModel() override;

    // Shows `query` (columns from `columns`, or the query's fields with their
    // names as captions when empty). Reads the first page. False with the
    // engine error set when the SQL cannot be prepared.
    bool setQuery(const GridQuery& query, const QList<GridColumn>& columns = {});
    const GridQuery& query() const { return m_query; }
    // Empties the model and releases its statements (before the database closes).
    void clear();

    // Counts the rows exactly (COUNT(*) with the query's filter); `keepGoing`
    // may stop it. Afterwards rowCount() is that count.
    bool countRows(const std::function<bool()>& keepGoing = {});
    bool countKnown() const { return m_countKnown; }
    // Rows as far as known: the exact count once counted.
    qint64 knownRows() const { return m_rows; }

    // Rows read per page; the view sets it to about one screen.
    void setPageSize(int rows);
    int pageSize() const { return m_pageSize; }
    // Upper bound of cells kept in memory.
    void setCellBudget(qint64 cells) { m_cellBudget = cells; }
    int cachedPages() const { return int(m_pages.size()); }

    const QList<db::FieldDef>& fields() const { return m_fields; }
    const QList<GridColumn>& columns() const { return m_columns; }
    QString tableName() const { return m_table; }
    db::Database& database() const { return m_db; }

    // The stored value of a cell (dates as QDateTime, numbers as double or
    // integer, null as an invalid QVariant); reads its page when needed.
    QVariant value(qint64 row, int column);
    // The row id of a row (deleting selected rows); -1 when out of range.
    qint64 rowId(qint64 row);

    // QAbstractItemModel.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Display text of a stored value for a column.
    QString displayText(int column, const QVariant& stored) const;

private:
    struct Page {
        qint64 first = 0;
        int rows = 0;
        std::vector<QVariant> cells;    // rows x columns, as stored
        QVariantList firstKey, lastKey; // order values then the row id
        std::vector<qint64> rowIds;
        quint64 used = 0;
        int backwardSafe = -1; // -1 not probed yet
    };

    const Page* pageFor(qint64 row);
    bool backwardSafe(Page& page);
    bool readPage(qint64 row, Page* page);
    bool runPage(const QVariantList* from, bool forward, qint64 offset, int limit,
                 std::vector<std::vector<QVariant>>* rows);
    QString keyCondition(const QVariantList& key, bool after, QVariantList* params) const;
    void evict();

    db::Database& m_db;
    std::weak_ptr<int> m_alive;
    GridQuery m_query;
    QString m_table;
    QList<db::FieldDef> m_fields;
    QList<db::FieldDef> m_tableFields; // every field of m_table, read once
    QList<GridColumn> m_columns;
    QStringList m_keys; // order fields (stored names), the row id after them
    qint64 m_rows = 0;
    bool m_countKnown = false;
    bool m_moreAfterFirst = false;
    int m_pageSize = 64;
    qint64 m_cellBudget = 400000;
    std::vector<std::unique_ptr<Page>> m_pages;
    quint64 m_clock = 0;
};

} // namespace qv::consultation

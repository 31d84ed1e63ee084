#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <vector>

namespace qv::db {
class Database;
}

namespace qv::consultation {

// Consecutive records folded into at most `limit` buckets, keeping per bucket
// and series the lowest and the highest valid value in the order they came.
// While the records fit, each bucket holds one record; past that, neighbouring
// buckets are joined in pairs and every bucket takes twice as many records,
// so one pass of any length keeps between limit/2 and limit buckets.
class MinMaxBuckets {
public:
    MinMaxBuckets(int series, int limit);

    // One record: its date text and, per series, value and whether it is
    // valid (not null). The text is copied.
    void add(const char* date, int length, const double* values, const std::uint8_t* valid);

    int series() const { return m_series; }
    // Records per bucket (1 while every record has a bucket of its own).
    qint64 step() const { return m_step; }
    qint64 records() const { return m_records; }
    int buckets() const { return int(m_first.size()); }

    struct Extremes {
        double min = 0;
        double max = 0;
        qint64 minAt = 0; // record number, to order the two points
        qint64 maxAt = 0;
        bool any = false;
    };
    const Extremes& extremes(int bucket, int serie) const {
        return m_cells[std::size_t(bucket) * std::size_t(m_series) + std::size_t(serie)];
    }
    const QByteArray& firstDate(int bucket) const { return m_first[std::size_t(bucket)]; }
    const QByteArray& lastDate(int bucket) const { return m_last[std::size_t(bucket)]; }

private:
    void halve();

    int m_series;
    int m_limit;
    qint64 m_step = 1;
    qint64 m_records = 0;
    qint64 m_inLast = 0; // records in the last bucket
    std::vector<QByteArray> m_first;
    std::vector<QByteArray> m_last;
    std::vector<Extremes> m_cells;
};

// The points of a chart of consultation records. With `step` 1 every point is
// one record; above it each bucket of `step` records gives two points per
// series, its lowest and highest value in the order they came, so that the
// chart draws the same vertical spans it would draw from every record.
struct ChartPoints {
    qint64 records = 0;
    qint64 step = 1;
    std::vector<std::vector<double>> values; // per series
    std::vector<std::vector<std::uint8_t>> valid;
    std::vector<QDateTime> dates; // per point: the record's, or its bucket's first/last
    // Per point, the dates its records span (equal with step 1).
    std::vector<QDateTime> from;
    std::vector<QDateTime> to;
    bool cancelled = false;

    int points() const { return int(dates.size()); }
};
ChartPoints chartPoints(const MinMaxBuckets& buckets);

struct ChartRequest {
    QString table;
    QStringList fields;  // numeric fields, one series each
    QString where;       // "WHERE ..." over the table, or ""
    QVariantList params; // bound values of `where`
    QStringList orderBy; // the record order (the date first)
    int limit = 4096;    // buckets at most
    // Called every few hundred records with the share of the period read
    // (0..100); returning false stops the read.
    std::function<bool(int percent)> progress;
    int progressInterval = 15; // ms at least between two calls
};

// Reads the requested columns of the records in one pass, keeping no more
// than `limit` buckets in memory whatever the number of records. False with
// the engine error set on a failure; a stop asked by `progress` returns true
// with `cancelled` set and no points.
bool readChartPoints(db::Database& db, const ChartRequest& request, ChartPoints* out);

} // namespace qv::consultation

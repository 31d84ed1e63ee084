/*
 * Reads a chart's series in one ordered pass and folds the records into min/max buckets, so memory
 * stays bounded by the bucket limit however many records match. readChartPoints first asks for the
 * date range so progress can be given as a share of the period. It then streams each row into
 * MinMaxBuckets::add, which calls halve whenever the buckets are full. chartPoints finally turns
 * the buckets into per-series point arrays.
 */
#include "consultation/ChartSeriesReader.h"

#include "consultation/GridQuery.h"
#include "database/engine/Cursor.h"
#include "database/engine/Database.h"
#include "database/engine/SqlValues.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

namespace qv::consultation {

MinMaxBuckets::MinMaxBuckets(int series, int limit)
    : m_series(std::max(series, 0)), m_limit(std::max(2, limit & ~1)) {
    m_first.reserve(std::size_t(m_limit));
    m_last.reserve(std::size_t(m_limit));
    m_cells.reserve(std::size_t(m_limit) * std::size_t(m_series));
}

// Runs only when the bucket count equals the even m_limit, so n is m_limit/2 and no bucket is left
// unpaired. Writing pair b into slot b is in place without loss, since b never exceeds 2b and the
// left cell is copied into e first. Ties keep the left bucket's extreme, the earlier record.
void MinMaxBuckets::halve() {
    const std::size_t n = m_first.size() / 2;
    const std::size_t s = std::size_t(m_series);
    for (std::size_t b = 0; b < n; ++b) {
        const std::size_t l = 2 * b;
        const std::size_t r = 2 * b + 1;
        m_first[b] = m_first[l];
        m_last[b] = m_last[r];
        for (std::size_t k = 0; k < s; ++k) {
            Extremes e = m_cells[l * s + k];
            const Extremes& o = m_cells[r * s + k];
            if (o.any) {
                if (!e.any || o.min < e.min) {
                    e.min = o.min;
                    e.minAt = o.minAt;
                }
                if (!e.any || o.max > e.max) {
                    e.max = o.max;
                    e.maxAt = o.maxAt;
                }
                e.any = true;
            }
            m_cells[b * s + k] = e;
        }
    }
    m_first.resize(n);
    m_last.resize(n);
    m_cells.resize(n * s);
    m_step *= 2;
}

namespace {
// Copies into the text's own buffer, which a date of the same length reuses.
void copyText(QByteArray& to, const char* text, int length) {
    to.resize(length);
    if (length > 0) {
        std::memcpy(to.data(), text, std::size_t(length));
    }
}
} // namespace

void MinMaxBuckets::add(const char* date, int length, const double* values,
                        const std::uint8_t* valid) {
    // A bucket opens with the first record or once the last one holds m_step records. With limit
    // 4, records 1-4 take a bucket each. Record 5 halves them into 2 buckets of 2 (step 2) and
    // opens a third, and record 7 opens a fourth. Record 9 halves again into 2 buckets of 4.
    if (m_first.empty() || m_inLast == m_step) {
        if (int(m_first.size()) == m_limit) {
            // Every bucket is full here, so pairs join into full buckets.
            halve();
        }
        m_first.emplace_back(date, length);
        m_last.emplace_back(date, length);
        m_cells.resize(m_cells.size() + std::size_t(m_series));
        m_inLast = 0;
    } else {
        // The bucket's last date follows every record it takes, so it ends as its final record's
        // date.
        copyText(m_last.back(), date, length);
    }
    // Taken after the resize above, which may move the storage.
    Extremes* cells = m_cells.data() + (m_first.size() - 1) * std::size_t(m_series);
    for (int k = 0; k < m_series; ++k) {
        if (valid[k] == 0) {
            continue;
        }
        Extremes& e = cells[k];
        const double v = values[k];
        // Record numbers count from 0; the strict comparisons keep the first of equal values.
        if (!e.any || v < e.min) {
            e.min = v;
            e.minAt = m_records;
        }
        if (!e.any || v > e.max) {
            e.max = v;
            e.maxAt = m_records;
        }
        e.any = true;
    }
    ++m_inLast;
    ++m_records;
}

ChartPoints chartPoints(const MinMaxBuckets& buckets) {
    ChartPoints p;
    p.records = buckets.records();
    p.step = buckets.step();
    const int perBucket = p.step == 1 ? 1 : 2;
    const std::size_t n = std::size_t(buckets.buckets()) * std::size_t(perBucket);
    p.values.assign(std::size_t(buckets.series()), std::vector<double>(n, 0.0));
    p.valid.assign(std::size_t(buckets.series()), std::vector<std::uint8_t>(n, 0));
    p.dates.reserve(n);
    p.from.reserve(n);
    p.to.reserve(n);
    for (int b = 0; b < buckets.buckets(); ++b) {
        const QDateTime first = db::sql::parseDate(QString::fromLatin1(buckets.firstDate(b)));
        const QDateTime last =
            perBucket == 1 ? first : db::sql::parseDate(QString::fromLatin1(buckets.lastDate(b)));
        for (int i = 0; i < perBucket; ++i) {
            // With step above 1, both points of a bucket span its first to last date, the first
            // point placed at the first date and the second at the last. A last bucket that is not
            // full may hold one record, which gives two points at one date.
            p.dates.push_back(i == 0 ? first : last);
            p.from.push_back(first);
            p.to.push_back(last);
        }
        const std::size_t at = std::size_t(b) * std::size_t(perBucket);
        for (int k = 0; k < buckets.series(); ++k) {
            const MinMaxBuckets::Extremes& e = buckets.extremes(b, k);
            if (!e.any) {
                continue;
            }
            auto& v = p.values[std::size_t(k)];
            auto& ok = p.valid[std::size_t(k)];
            if (perBucket == 1) {
                v[at] = e.min;
            } else {
                // The two points keep the order the extremes came in, so the line traces the same
                // path; a bucket with one valid value gives that value twice.
                const bool minFirst = e.minAt <= e.maxAt;
                v[at] = minFirst ? e.min : e.max;
                v[at + 1] = minFirst ? e.max : e.min;
                ok[at + 1] = 1;
            }
            ok[at] = 1;
        }
    }
    return p;
}

namespace {

const QString kSource = QStringLiteral("Grid");

// Seconds since the epoch of a stored "YYYY-MM-DD HH:MM:SS" text, for the
// share of the period read; 0 when it is not one.
qint64 secondsOf(const char* text, int length) {
    // Only the first 19 characters are parsed and anything after them is ignored; shorter text or
    // a failed parse gives 0.
    if (text == nullptr || length < 19) {
        return 0;
    }
    const QDateTime d = db::sql::parseDate(QString::fromLatin1(text, 19));
    return d.isValid() ? d.toSecsSinceEpoch() : 0;
}

} // namespace

bool readChartPoints(db::Database& db, const ChartRequest& request, ChartPoints* out) {
    *out = ChartPoints{};
    // Without a series or an order there is nothing to plot: the result is success with no points
    // and not cancelled.
    if (request.fields.isEmpty() || request.orderBy.isEmpty()) {
        return true;
    }
    const QString table = quoteName(request.table);
    const QString dateField = quoteName(request.orderBy.first());

    // The period actually covered, so that progress can be told by date.
    qint64 start = 0;
    qint64 span = 0;
    {
        const auto range = db.openCursor(QStringLiteral("SELECT MIN(%1), MAX(%1) FROM %2 %3")
                                             .arg(dateField, table, request.where),
                                         request.params, {}, kSource);
        if (range == nullptr || !range->next()) {
            return false;
        }
        const QByteArrayView first = range->text(0);
        start = secondsOf(first.data(), int(first.size()));
        const QByteArrayView last = range->text(1);
        span = secondsOf(last.data(), int(last.size())) - start;
    }

    QStringList cols{dateField};
    for (const QString& f : request.fields) {
        cols << quoteName(f);
    }
    QStringList order;
    for (const QString& k : request.orderBy) {
        // Null sorts first on every backend, as in a database file.
        order << quoteName(k) + QStringLiteral(" ASC NULLS FIRST");
    }
    // rowid breaks ties between equal keys, so records of one date arrive in a fixed order.
    order << QStringLiteral("rowid");

    const int n = int(request.fields.size());
    MinMaxBuckets buckets(n, request.limit);
    std::vector<double> values(std::size_t(n), 0.0);
    std::vector<std::uint8_t> valid(std::size_t(n), 0);
    int percent = 0;
    bool stop = false;
    QElapsedTimer clock;
    clock.start();
    // Asked every 15 ms or so, so a cancel is seen at once and the window
    // stays responsive, also while SQLite sorts before the first row.
    const std::function<bool()> keepGoing = [&] {
        // The callback is asked at most once per progressInterval ms and the answer is true in
        // between. A false answer sets stop, which lets the code after the loop tell a cancel from
        // a database failure.
        if (!request.progress || clock.elapsed() < request.progressInterval) {
            return true;
        }
        clock.restart();
        if (!request.progress(percent)) {
            stop = true;
        }
        return !stop;
    };
    const auto rows =
        db.openCursor(QStringLiteral("SELECT %1 FROM %2 %3 ORDER BY %4")
                          .arg(cols.join(u','), table, request.where, order.join(u',')),
                      request.params, keepGoing, kSource);
    if (rows == nullptr) {
        return false;
    }
    db::Cursor& c = *rows;
    while (c.next()) {
        const QByteArrayView date = c.text(0);
        const char* text = date.data();
        const int length = int(date.size());
        for (int k = 0; k < n; ++k) {
            // Column 0 is the date, so series k reads column k+1; a null value is marked invalid
            // and carries 0.
            const bool isValue = c.kind(k + 1) != db::Cursor::Kind::Null;
            valid[std::size_t(k)] = isValue ? 1 : 0;
            values[std::size_t(k)] = isValue ? c.real(k + 1) : 0.0;
        }
        buckets.add(text, text != nullptr ? length : 0, values.data(), valid.data());
        // Every 4096 records the percent is derived again from where the current date lies in the
        // period: with a span of 86400 s and a record 43200 s after start, it is 50.
        if ((buckets.records() & 4095) == 0 && span > 0) {
            percent =
                int(std::clamp<qint64>((secondsOf(text, length) - start) * 100 / span, 0, 100));
        }
        // Every 256 records the loop asks whether to go on; the clock keeps most of these checks
        // from reaching the callback.
        if ((buckets.records() & 255) == 0 && !keepGoing()) {
            break;
        }
    }
    // The cancel is checked before the cursor's failure state, so a stopped read reports success
    // with cancelled set, and its points stay empty from the reset at the top.
    if (stop) {
        out->cancelled = true;
        return true;
    }
    if (c.failed()) {
        return false;
    }
    *out = chartPoints(buckets);
    return true;
}

} // namespace qv::consultation

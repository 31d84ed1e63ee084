#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace qv::db {

// One pass, forward only, over the rows of a query, for reading many rows or
// one long aggregate: values are read in place, typed, without a QVariant per
// cell, and the caller may stop a long query (`keepGoing`, asked every few
// milliseconds while the backend works; false stops it). The SQL is the
// engine's (SQLite dialect). Made by Database::openCursor; it must not outlive
// its database.
class Cursor {
public:
    enum class Kind { Null, Integer, Real, Text, Blob };

    virtual ~Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The next row; false at the end, on failure (failed(), with the engine
    // error set) or when `keepGoing` stopped the query (interrupted()).
    virtual bool next() = 0;
    bool failed() const { return m_state == State::Failed; }
    bool interrupted() const { return m_state == State::Interrupted; }
    // Ends the walk as stopped by its caller: interrupted(), with the engine
    // error a stopped query leaves.
    void stop();

    virtual int columnCount() = 0;
    // Values of the current row. Booleans read as integers 0 and 1; numbers
    // read as either kind of number; text() gives UTF-8 text or the bytes of
    // a blob, valid until the next call of next().
    virtual Kind kind(int column) = 0;
    virtual qint64 integer(int column) = 0;
    virtual double real(int column) = 0;
    virtual QByteArrayView text(int column) = 0;

protected:
    enum class State { Going, Done, Failed, Interrupted };
    explicit Cursor(QString source) : m_source(std::move(source)) {}

    State m_state = State::Going;
    QString m_source; // of the engine errors
};

// The description of the engine error a stopped query leaves.
QString interruptedText();

} // namespace qv::db

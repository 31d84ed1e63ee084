#pragma once

#include <QByteArray>
#include <QString>

namespace qvtest {

// A bare master on a pseudo-terminal, independent of the program's channels:
// raw mode, a given baud rate, write bytes, read with a time limit.
class RawLine {
public:
    RawLine() = default;
    ~RawLine();
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool open(const QString& path, int baud);
    void write(const QByteArray& bytes);
    // Reads until count bytes arrived or timeoutMs passed.
    QByteArray read(int count, int timeoutMs);
    // A native exchange: command + CR, then up to expected bytes.
    QByteArray exchange(const QByteArray& command, int expected, int timeoutMs = 1000);

private:
    int m_fd = -1;
};

} // namespace qvtest

#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Reads fuzz input front to back: a few control bytes, then the rest.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : m_data(reinterpret_cast<const char*>(data)), m_size(size) {}
    int byte() { return m_pos < m_size ? static_cast<uint8_t>(m_data[m_pos++]) : 0; }
    int word() { return byte() * 256 + byte(); }
    QByteArray rest() {
        const QByteArray r(m_data + m_pos, static_cast<qsizetype>(m_size - m_pos));
        m_pos = m_size;
        return r;
    }

private:
    const char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

#pragma once

#include "sim/ModbusInstrument.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <optional>

namespace qvtest {

// The bytes of one 32-byte record of the quantity or occurrence area, written
// field by field where the record layout puts them (byte positions from 1,
// words high byte first), so a test states the bytes it expects decoded.
class RecordBytes {
public:
    RecordBytes(int code, const QDateTime& when) : m_bytes(32, '\0') {
        const QDate d = when.date();
        const QTime t = when.time();
        put(1, code).put(2, d.day()).put(3, d.month()).put(4, d.year() % 100);
        put(5, t.hour()).put(6, t.minute()).put(7, t.second());
    }
    RecordBytes& put(int position, int byte) {
        m_bytes[position - 1] = static_cast<char>(byte & 0xFF);
        return *this;
    }
    RecordBytes& word(int position, int value) {
        return put(position, value >> 8).put(position + 1, value);
    }
    RecordBytes& text(int position, const QByteArray& text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            put(position + static_cast<int>(i), static_cast<quint8>(text[i]));
        }
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A ModBus instrument that serves records written by hand: one bank per area,
// each area the records from its first record number on, never-written
// records (0xFF) after them; the area's write-position register gives the
// number of its newest record.
class HandMadeMeter : public qvsim::ModbusInstrument {
public:
    struct Area {
        int first = 0;
        int capacity = 0;
        int writeRegister = 0; // 13, 14 or 15
        QList<QByteArray> records;
    };

    HandMadeMeter(qvsim::InstrumentIdentity identity, QList<Area> areas)
        : ModbusInstrument(std::move(identity)), m_areas(std::move(areas)) {
        setRecordReader([this](int start, int quantity) -> std::optional<QByteArray> {
            for (const Area& a : m_areas) {
                if (start < a.first || start >= a.first + a.capacity) {
                    continue;
                }
                QByteArray data;
                for (qsizetype i = start - a.first; i < a.records.size(); ++i) {
                    data += a.records[i];
                }
                data = data.left(2 * quantity);
                return data + QByteArray(2 * quantity - data.size(), '\xFF');
            }
            return std::nullopt;
        });
        publish();
    }

    void add(int area, const QByteArray& record) {
        m_areas[area].records << record;
        publish();
    }

private:
    void publish() {
        for (const Area& a : m_areas) {
            setValue(Table::Holding, a.writeRegister, static_cast<quint16>(a.records.size()));
        }
    }

    QList<Area> m_areas;
};

} // namespace qvtest

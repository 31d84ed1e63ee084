#pragma once

#include "sim/RecordEncoding.h"
#include "sim/RecordMemory.h"
#include "sim/SimReply.h"

#include <QByteArray>

#include <array>

namespace qvsim {

class NativeInstrument;

// The stored records of a native-protocol instrument, with the commands that
// read and erase them. Binary models (group 3 "QV7200R30"/"KPX720 30", group
// 4 QV7300R): "EI" gives the bytes held in each list, "EXC"/"ECC" start the
// measurement/occurrence transfer with the newest record, "OK" gives the next
// older one and "FIM" follows the oldest, "EE" sends the last record again,
// "SS" stops, "AF" erases. Text models (groups 1 to 3): "PRE" dumps the lines
// newest first and "FIM" ("PARADA" line first on group 2), "PLR" erases.
// A list keeps at most its capacity of records: the oldest go first.
class NativeRecordMemory : public RecordMemory {
public:
    NativeRecordMemory(NativeInstrument& instrument, const RecordSettings& settings);

    bool add(Area area, int k) override;
    void erase() override;
    QString describe() const override;
    Count count(Area area) const override;

    bool binary() const { return m_binary; }
    int group() const { return m_group; }
    NativeLayout layout() const { return m_layout; }
    // What binary record `index` of a list holds, and its bytes (checksum
    // included).
    NativeBinaryRecord binaryValues(Area area, qint64 index) const;
    QByteArray binaryRecord(Area area, qint64 index) const;
    // What text record `index` holds (group 3: phases R, S, T; groups 1 and 2:
    // phase R only), and its line (CR LF included). Its time is the
    // instrument's own: group 2 dates its lines from the stop line.
    std::array<TextPhase, 3> textValues(qint64 index) const;
    QDateTime textTime(qint64 index) const;
    QByteArray textLine(qint64 index) const;
    // Group 1 answers to "P21?" (non-zero: the lines carry voltage harmonics)
    // and "P22?" (voltage ratio).
    int harmonicMode() const { return m_harmonicMode; }
    int voltageRatio() const { return m_voltageRatio; }

private:
    struct List {
        qint64 written = 0;
        qint64 oldest = 0; // first index still held
        int capacity = 0;
    };
    List& list(Area a) { return a == Area::Occurrences ? m_occurrences : m_records; }
    const List& list(Area a) const { return a == Area::Occurrences ? m_occurrences : m_records; }

    SimReply status() const;
    SimReply startTransfer(Area area);
    SimReply next();
    SimReply current();
    SimReply dump();

    NativeInstrument& m_instrument;
    RecordSettings m_settings;
    int m_group = 0;
    bool m_binary = false;
    NativeLayout m_layout = NativeLayout::Short;
    List m_records;
    List m_occurrences;
    bool m_transferring = false;
    Area m_transferArea = Area::Records;
    qint64 m_cursor = -1;
    int m_harmonicMode = 0;
    int m_voltageRatio = 1;
};

} // namespace qvsim

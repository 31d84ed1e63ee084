#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qvsim {

// Misbehaviours an instrument (or a gateway) can be told to show, by name:
//   silence       never answers
//   short         answers with only the first half of its frame
//   badcrc        answers with a wrong ModBus CRC (native: a corrupted last byte)
//   exception[:N] answers with ModBus exception N (default 4)
//   busy          answers with the busy function code (function + 64)
//   staletid      over ModBus TCP, first answers with an old transaction id
//   other[:X]     another instrument answers: ModBus answers come from address X
//                 (default address + 1); native identification reports serial X
//   clockoffset:S the clock runs S seconds away from the host's
//   cut:N         the line goes dead after N more answers that carry stored
//                 records (native records or dump lines, ModBus record reads)
// A "*N" suffix limits a fault to the next N answers, e.g. "badcrc*1"; an
// "@N" suffix lets the next N answers go by before it starts, e.g.
// "exception:4*1@3" refuses the fourth (not for clockoffset and cut).
enum class FaultKind {
    Silence,
    ShortAnswer,
    BadCrc,
    Exception,
    Busy,
    StaleTid,
    Other,
    ClockOffset,
    Cut
};

struct Fault {
    FaultKind kind = FaultKind::Silence;
    QString param;
    int remaining = -1; // answers left; -1 means for ever
    int after = 0;      // answers to let by before it starts
};

class FaultSet {
public:
    // Parses a comma- or blank-separated list; nullopt with a reason on error.
    static std::optional<FaultSet> parse(const QString& spec, QString* error = nullptr);

    static QString name(FaultKind kind);

    bool isEmpty() const { return m_faults.isEmpty(); }
    bool has(FaultKind kind) const;
    // The fault when it applies to the answer being built; uses one count.
    std::optional<Fault> take(FaultKind kind);
    // The fault without using it (settings such as the clock offset).
    std::optional<Fault> peek(FaultKind kind) const;

    void add(const Fault& fault);
    void clear() { m_faults.clear(); }
    QString describe() const;

private:
    QList<Fault> m_faults;
};

} // namespace qvsim

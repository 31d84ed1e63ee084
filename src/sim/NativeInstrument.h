#pragma once

#include "sim/SimInstrument.h"

#include <QList>
#include <QRegularExpression>

#include <functional>

namespace qvsim {

// An instrument of the native ASCII protocol. Commands are matched against a
// table of patterns; each model registers the commands it knows, and later
// features (stored records, parameters) add theirs with addCommand.
class NativeInstrument : public SimInstrument {
public:
    using Handler = std::function<SimReply(const QRegularExpressionMatch&)>;

    explicit NativeInstrument(InstrumentIdentity identity);

    // pattern must match the whole command (without its carriage return).
    void addCommand(const QString& pattern, Handler handler);

    // Answer to a command addressed to this instrument (bus selection is the
    // line's business); unknown commands get no answer, as on the real bus.
    SimReply answer(const QByteArray& command);

    // The answer to "C" + serial when this instrument is the one selected.
    SimReply selectionAnswer();

    // Model capabilities by reference.
    bool hasPhrClock() const;
    bool hasPvaClock() const;
    bool hasEiClock() const;

private:
    struct Command {
        QRegularExpression pattern;
        Handler handler;
    };

    SimReply applyFaults(SimReply reply);
    SimReply identification();
    SimReply phrClock() const;
    SimReply pvaValues() const;
    SimReply eiStatus() const;
    SimReply setField(const QString& letter, int value);
    SimReply setWholeClock(const QString& digits);

    QList<Command> m_commands;
};

} // namespace qvsim

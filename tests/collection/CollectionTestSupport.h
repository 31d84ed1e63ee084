#pragma once

#include "comm/CommState.h"
#include "comm/modComm.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/schema/SchemaFiles.h"
#include "shell/Paths.h"
#include "shell/ProgramState.h"
#include "sim/SerialLine.h"

#include <memory>

namespace qvtest {

// An empty instrument database at `path`, created from the shipped schema as
// the registry creates it; null when it cannot be created or opened.
inline std::unique_ptr<qv::db::Database> newInstrumentDb(const QString& path) {
    if (!qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/MOV.DEF")), false, {})) {
        return nullptr;
    }
    return qv::db::Engine::open(path, false);
}

// Makes `device` (a simulated line) the program's serial port at speed code 9
// and opens it; protocol 1 native, 2 ModBus, 0 leaves ProtSel as it is.
inline bool openSimulatedLine(const QString& device, int protocol) {
    qv::commState().serialDevice = device;
    if (!qv::AbreSerial()) {
        return false;
    }
    qv::state().VelocSel = 9;
    if (protocol != 0) {
        qv::state().ProtSel = protocol;
    }
    return true;
}

// A simulated line as the collection tests use it: fast (speed code 9),
// answering at whatever speed the master sets, and native instruments
// answering without a bus selection first.
inline qvsim::LineSettings testLineSettings(qvsim::LineSettings::Protocol protocol) {
    qvsim::LineSettings line;
    line.protocol = protocol;
    line.speedCode = 9;
    line.ignoreMasterSpeed = true;
    if (protocol == qvsim::LineSettings::Protocol::Native) {
        line.selectionRequired = false;
    }
    return line;
}

} // namespace qvtest

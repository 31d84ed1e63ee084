#pragma once

#include <QString>

// Model codes and what the communication code decides from them. A model code
// is the first seven characters of the reference; a few tests use nine, six, or
// a pattern where "?" stands for any one character.
namespace qv {

enum class IdentGroup {
    A, // the serial in the identification must match
    B, // the reference's first six characters must match too
};

enum class ClockKind {
    None,
    Phr,    // "PHR" read, "PHRS".."PHRA" set (QV7100R)
    Pva,    // "PVA" items read, "HR" set (QV7200R, KPX720, QV7300R)
    Ei,     // "EI" characters read, "HR" set (QV7200R30, "KPX720 30")
    Modbus, // holding registers 22-27 (every ModBus instrument)
};

// True when ref matches pattern over the pattern's length, "?" matching any
// one character ("QV74??R", "QV20??T").
bool refLike(const QString& ref, const QString& pattern);

// Native models selected on the bus by serial before any command.
bool isNativeSelectable(const QString& ref);
// Identification group of a native model; online supervision puts QV3100C and
// QV3200C in group B.
IdentGroup identGroup(const QString& ref, bool onlineSupervision = false);
// How the clock of an instrument is read and set; protocol 1 native, 2 ModBus.
ClockKind clockKind(int protocol, const QString& ref);
// Known ModBus models (QV3500C, QV7250R, QV7600R, QV74??R, QV20??T).
bool isModbusModel(const QString& ref);

// Waveform records of 120 points for voltage and current.
// programmingRule: the programming window and quantity display accept
// QV74??R from "2.00" instead of "2.20".
bool hasWaveform120(const QString& ref, const QString& version, bool programmingRule = false);

} // namespace qv

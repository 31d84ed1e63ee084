#pragma once

#include "programming/ParameterSet.h"

#include <QByteArray>
#include <QList>

namespace qv::programming {

// The native parameter exchange without I/O: the "PG" answer of each model
// group read into parameter values, and the command that writes a parameter.
namespace native {

// Characters to await for "PG".
int pgLength(const ModelInfo& m);
// Reads a "PG" answer into *out; false (nothing changed) when it has too few
// items. *noTemperature is set when the instrument reports no temperature limit.
bool parsePG(const ModelInfo& m, const QByteArray& answer, ParameterSet* out,
             bool* noTemperature = nullptr);
// Reads the record interval from a "P21?" answer.
bool parseRecordInterval(const QByteArray& answer, int* seconds);

// The commands that write parameter id for the model's group, in order; empty
// when the group has no command for it. A bank value or rest time gives the
// commands of every bank 1..n.
QList<QByteArray> commandsFor(int id, const ParameterSet& wanted, const ModelInfo& m);

} // namespace native

} // namespace qv::programming

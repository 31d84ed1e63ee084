#pragma once

#include <QByteArray>

namespace qv {
class StatusPanels;
}

namespace qv::online {

// Most registers one ModBus read may ask for.
constexpr int kMaxRegistersPerRead = 125;

// Input registers start .. start + count - 1 of the instrument at address,
// read in as many requests as the protocol's limit needs: the data bytes of
// all of them in order, or the failure ("-1", "-2") of the first that failed.
QByteArray LeRegistrosEntrada(StatusPanels* panels, int address, int start, int count);

// Register `index` (from 0) of a read's data bytes, high byte first; 0 beyond
// the data.
quint16 registerWord(const QByteArray& data, int index);

} // namespace qv::online

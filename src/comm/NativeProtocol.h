#pragma once

#include <QByteArray>
#include <QString>

// The native ASCII command protocol over the serial port.
namespace qv {

// Failure result of every exchange.
inline const QByteArray kFalha = QByteArrayLiteral("-1");
// Busy result of a ModBus exchange.
inline const QByteArray kOcupado = QByteArrayLiteral("-2");

// Sends command + CR (an empty command only listens) and returns the answer of
// expected characters, or one containing "FIM", or "-1". longWait adds the
// pause of commands that make the instrument work first; retry -1 allows up to
// three attempts, anything else one.
QByteArray ComandoNativo(const QByteArray& command, int expected, bool longWait = false,
                         int retry = -1);

// Before talking to another instrument of a native bus: sends the release
// command twice when the protocol in use is native and ref/serie differ from
// the current instrument. The caller then records the new instrument.
void LiberaBarramento(const QString& ref, const QString& serie);

// Selects the instrument with serial serie on the bus ("C" + serial, answer
// containing "OK"), trying twice. False is a communication failure.
bool SelecionaEquipamento(const QString& serie);

} // namespace qv

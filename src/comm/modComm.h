#pragma once

#include "comm/StatusPanels.h"

#include <QByteArray>
#include <QString>

// Transport routines over the program-wide channels of commState(): the
// serial port, the speed codes, sending and waiting for bytes, the read-failure
// report.
namespace qv {

// Device path of serial port number n: setting "Comunicação/SerialDevice<n>",
// else /dev/ttyS<n-1>.
QString serialDevicePath(int portNumber);

// Opens the serial port (commState().serialDevice, else the port-number
// setting) at 19200 baud with no handshaking. False (port closed) on error.
bool AbreSerial();
// Serial medium only: applies the speed code VelocSel and RTS flow control
// (setting Fluxo), sets TempoResposta and reopens the port.
void AjustaVelocidade(int protocol = 0);
void FechaSerial();
// Open port only: drops pending input, then writes the bytes in one write
// (whole) or one byte per write.
void EnviaSerial(const QByteArray& bytes, bool whole);
// True as soon as n bytes are waiting on the serial port; false at the
// deadline or at once on CancelaComm.
bool EsperaBytes(int n, int ms);
// Reads everything the serial port holds.
QByteArray LeSerial();

// Panel "stat" = "ERRO DE LEITURA" with the error number and text, beep, pause.
void FalhaLeitura(StatusPanels* window);

// Terminal box of the modem window: the box text after a received text.
QString MostraTerminal(const QString& box, const QByteArray& received);

} // namespace qv

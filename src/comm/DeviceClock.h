#pragma once

#include "comm/StatusPanels.h"

#include <QDateTime>
#include <QString>

// Instrument clock: read, show, compare and set. protocol is 1 (native) or 2
// (ModBus), ref the model reference, address the ModBus unit address.
namespace qv {

// Reads the clock into commState().RelogioEquip ("d/m/y h:n:s") and shows it
// in panel "dhc". False on failure (reported with FalhaLeitura), for models
// without a clock, and at once on CancelaComm.
bool LeRelogio(StatusPanels* window, int protocol, const QString& ref, int address);

// Sets the clock to the computer's time, taken as the commands go out, plus a
// few seconds (the time they take). The native answers say nothing, so a
// native set is read back (LeRelogio) and holds only when the clock read is
// then within 100 s of the computer's. False on failure, for models without a
// clock and on CancelaComm.
bool AcertaRelogio(StatusPanels* window, int protocol, const QString& ref, int address);

// Panel "dhc": the clock as "dd/mm/yyyy hh:mm", or "--/--/---- --:--" when it
// is not a date after 01/01/1990. Returns the text shown.
QString MostraRelogio(StatusPanels* window, const QString& clockText);

// Instruments keep the year in two digits, in their clocks and their records:
// 0-99 stand for 2000-2099. Four-digit years are kept.
int instrumentYear(int year);

// A clock text as read from an instrument ("12/3/7 14:5:33"), its year
// through instrumentYear. Invalid when it is no date.
QDateTime parseRelogio(const QString& clockText);

// The instrument clock is acceptable when it is a date within 100 s of now.
bool relogioAceitavel(const QString& clockText, const QDateTime& now);

// The clock check after LeRelogio: when the clock is off, sets it without
// asking (automatic) or after the user agrees. True when the clock is
// acceptable or was set. The computer's time is commTiming().now().
bool VerificaRelogio(StatusPanels* window, int protocol, const QString& ref, int address,
                     bool automatic);

} // namespace qv

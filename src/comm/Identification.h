#pragma once

#include "comm/DeviceModels.h"
#include "comm/StatusPanels.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

// What an instrument says about itself.
struct DeviceIdentity {
    QString ref;     // model reference, 7 characters
    QString version; // firmware, 4 characters ("2.20")
    QString serie;   // serial number
    QByteArray raw;  // the whole answer
};

// Native "PNS" answer: reference 1-7, firmware 10-13, serial 20-25 (1-based
// character positions).
DeviceIdentity parsePNS(const QByteArray& answer);
// The firmware version of a "PNS" answer, characters 10-13, for every model
// group and every window: it picks the record layout of the binary models and
// whether their occurrences are read, so all readers take it here.
QString pnsFirmware(const QByteArray& answer);
// ModBus report-slave-id data: reference 1-7, firmware 10-13, serial 15-20.
DeviceIdentity parseSlaveId(const QByteArray& data);

// Does a "PNS" answer come from the registered instrument?
bool pnsMatches(const QByteArray& answer, const QString& ref, const QString& serie,
                IdentGroup group);
// The mismatch message: text 1500, then "REF: " (group B) and "SÉRIE: " lines.
QString mismatchText(const QByteArray& answer, IdentGroup group);

enum class IdentResult { Ok, NoAnswer, Mismatch, Cancelled };

// The identification every communication window runs first with a native
// instrument: bus selection when the model needs it, "PNS", the match rule of
// the group. Ok sets *identity and panel "stat" (text 1510); a mismatch sets
// *identity too, so the caller knows who answered. With
// showMessages, failures are reported as the windows do (FalhaLeitura and text
// 1490, or the mismatch message); otherwise *message receives the text.
IdentResult IdentificaNativo(StatusPanels* window, const QString& ref, const QString& serie,
                             IdentGroup group, DeviceIdentity* identity, bool showMessages = true,
                             QString* message = nullptr);

// ModBus identification (function 17): one request per entry of addresses, in
// order, until one answers (the windows differ in the sequence, e.g. the
// registered address twice and then address 1). The answering address goes to
// *usedAddress. Matching: reference 1-7 equal to ref's first seven
// characters and serial 15-20 equal to serie. Reports as IdentificaNativo.
IdentResult IdentificaModBus(StatusPanels* window, const QString& ref, const QString& serie,
                             const QList<int>& addresses, DeviceIdentity* identity,
                             int* usedAddress = nullptr, bool showMessages = true,
                             QString* message = nullptr);

} // namespace qv

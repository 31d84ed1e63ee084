#pragma once

#include "comm/DeviceModels.h"
#include "comm/StatusPanels.h"

#include <QByteArray>
#include <QString>

namespace qv {

// What an instrument says about itself.
struct DeviceIdentity {
    QString ref;     // model reference, 7 characters
    QString version; // firmware, 4 characters ("2.20")
    QString serie;   // serial number
    QByteArray raw;  // the whole answer
};

// Native "PNS" answer: reference 1-7, firmware versionStart..+3 (10 by
// default), serial 20-25 (1-based character positions).
DeviceIdentity parsePNS(const QByteArray& answer, int versionStart = 10);
// ModBus report-slave-id data: reference 1-7, serial 15-20.
DeviceIdentity parseSlaveId(const QByteArray& data);

// Does a "PNS" answer come from the registered instrument?
bool pnsMatches(const QByteArray& answer, const QString& ref, const QString& serie,
                IdentGroup group);
// The mismatch message: text 1500, then "REF: " (group B) and "SÉRIE: " lines.
QString mismatchText(const QByteArray& answer, IdentGroup group);

enum class IdentResult { Ok, NoAnswer, Mismatch, Cancelled };

// The identification every communication window runs first with a native
// instrument: bus selection when the model needs it, "PNS", the match rule of
// the group. Ok sets *identity and panel "stat" (text 1510). With
// showMessages, failures are reported as the windows do (FalhaLeitura and text
// 1490, or the mismatch message); otherwise *message receives the text.
IdentResult IdentificaNativo(StatusPanels* window, const QString& ref, const QString& serie,
                             IdentGroup group, DeviceIdentity* identity, bool showMessages = true,
                             QString* message = nullptr);

} // namespace qv

#pragma once

#include <QString>

namespace qv::network {

// What a GPRS modem (QV4700T) holds in its menu, as texts the way the modem
// shows them. The first eight are what the program writes; the rest are read
// and shown, and a transmission sets them to the program's fixed choices.
struct ModemConfig {
    QString ip;   // "IP Primario": the computer the modem calls
    QString user; // access server: user
    QString password;
    QString address; // the operator's access point (APN)
    QString pin;
    QString port;    // TCP port it calls, 3500 to 3509
    QString repeat;  // seconds between calls
    QString timeout; // connection time-out, in tenths of a second
    QString baud;
    QString parity;
    QString stopBits;
    QString serialPort;
    QString activation;
    QString operation;
    // "Comunicacao Serial Habilitada" / "Comunicacao IO Desabilitada" shown.
    bool serialEnabled = false;
    bool ioDisabled = false;
};

// The access-server credentials and the other values the modem is programmed
// with, from the settings section "GPRS". Nothing is built in: the
// credentials are empty until the user gives them. Saving makes the settings
// file private to its owner, since it then holds the password.
ModemConfig loadModemSettings();
void saveModemSettings(const ModemConfig& c);

} // namespace qv::network

#pragma once

#include <QDate>
#include <QString>

namespace qv {

// The program-wide state that every subsystem shares, kept in one place. The
// whole program runs on the GUI thread, so plain fields suffice.
struct ProgramState {
    // Data folder (setting `Path`), always ending in "/"; empty until chosen.
    QString dataPath;
    // Command-line switch "/TEST": diagnostic output.
    bool testMode = false;
    // The system's decimal separator, worked out by start-up from the locale;
    // the input masks read it.
    QChar decimalSeparator = u',';

    // Settings loaded by CarregaConfig.
    QString PSW;
    int Serial = 2;
    bool Fluxo = false;
    bool Colauto = false;
    bool gprs = false;
    int Delay485 = 50;

    // Company record (`cnf~emp`).
    QString Empresa, CNPJ, Insc_Est, endereco, CEP, Cidade, UF, Fone;

    // `Faixa de Dados`.
    QString Data1, Data2, Hora1 = QStringLiteral("00:00:00"), Hora2 = QStringLiteral("23:59:59");
    QString FxEquip, NPER = QStringLiteral("0"), Cliente = QStringLiteral("000");
    QString Fatura = QStringLiteral("0,00"), DataMOV;
    int OP_TC = 0;

    // `CNF_REL`.
    float SETP = 0.95f;
    float AdicKVAr = 0.0f;
    QString PT1 = QStringLiteral("18:00:00"), PT2 = PT1, PT3 = PT1, PT4 = PT1;
    int CHINIT = 3;
    int TAMFONTE = 2;

    // The current instrument, set by the window that selects it and read by the
    // transport layer.
    QString EquipSel1;
    QString SerieSel1;
    int ProtSel = 0;  // 1 native, 2 ModBus
    int VelocSel = 0; // speed code 1..10
    QString MeioSel;  // "S", "T", "M", "G"
    QString IPSel;
    int PortaSel = 0;
    QString FoneSel;

    // Abort flag: every wait and exchange returns failure at once while set.
    bool CancelaComm = false;

    // Automatic collection: the auto-start flag (set by an incoming connection,
    // cleared by the collection window), the countdown in seconds to the next
    // periodic run, and the last connection's call-in mark (a GPRS modem on a
    // port from 3500 to 4000) with its port.
    bool autoStart = false;
    int countdown = 0;
    bool callIn = false;
    int callInPort = 0;
};

ProgramState& state();

} // namespace qv

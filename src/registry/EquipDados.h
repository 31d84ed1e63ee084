#pragma once

#include <QString>

namespace qv::registry {

// The registry window's working copy of one `Equip` row: refreshed from the row
// when a row is shown or an edit cancelled, from the inputs while editing;
// validation works on it.
struct EquipDados {
    QString Ref;
    QString Serie;
    QString Localizacao;
    QString Protocolo = QStringLiteral("S"); // "S" native, "M" ModBus
    int ender = 0;
    int Taxa = 0;                       // speed code 1..10, 0 none
    QString Meio = QStringLiteral("S"); // "S", "T", "G", "M"
    QString IP;
    int Porta = 0;
};

} // namespace qv::registry

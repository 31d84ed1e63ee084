#pragma once

#include <QList>
#include <QString>

namespace qv::consultation {

// The two record tables the consultation windows show.
enum class Tabela { Medidas, CH };

// One grid column: the field it shows, its caption's text id (0: the caption
// is the field name), its width in twips (0: the grid's own) and its number
// format ("" for none).
struct Coluna {
    QString field;
    int textId = 0;
    int widthTwips = 0;
    QString format;
};

// What the column rules need of an instrument's model (`Det~Equip`).
struct Modelo {
    QString ref;         // the instrument's reference
    bool nativo = false; // native protocol (else ModBus)
    int fase = 3;        // phases measured
    bool portatil = false;
};

// The grid columns, in order: 12 for the measurements, 157 for the harmonics
// (the date, then the 78 voltage and the 78 current fields).
QList<Coluna> colunas(Tabela tabela);

// Which columns the model shows, one flag per column of colunas().
QList<bool> colunasVisiveis(Tabela tabela, const Modelo& modelo);
// Which columns those rules decide (the others the user may hide).
QList<bool> colunasGovernadas(Tabela tabela);

} // namespace qv::consultation

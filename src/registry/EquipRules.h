#pragma once

#include "registry/EquipDados.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv::registry {

// Speed list of the registry: list position 0..9 <-> stored `Taxa` 1..10. The
// last entry, 1200 bps, has code 10: codes 1 to 9 ascend from 2400 bps.
QStringList speedCaptions();
int taxaFromPosition(int position); // 0 for no selection
int positionFromTaxa(int taxa);     // -1 for none (empty or 0)

// Medium options in their order on the window, with their fixed captions.
enum MediumOption { OptSerial = 0, OptServidor = 1, OptGprs = 2, OptCliente = 3 };
QString mediumCaption(int option);
QString meioFromOption(int option);
// "S" serial, "T" server, "G" GPRS; anything else is the client option.
int optionFromMeio(const QString& meio);

// Model patterns: "?" stands for any one character; the text is compared over
// the pattern's length (the first seven characters of a reference).
bool matchesModel(const QString& ref, const QString& pattern);

// What the model catalogue `Det~Equip` says of a reference and protocol: the
// model's fixed speed code when the row exists.
using CatalogueLookup = std::function<std::optional<int>(const QString& ref, bool modbus)>;

// Which inputs of the registry are enabled for the working copy.
struct EstadoCampos {
    bool optTenorix = false; // protocol options enabled
    bool optModBus = false;
    QString protocolo;        // option to select: "S", "M", or "" to clear both
    bool outrosMeios = false; // media other than serial
    bool ender = false;
    bool taxa = false; // speed label and list
    bool ip = false;
    bool porta = false;
    int taxaModelo = -1; // speed code to show from the model, -1 leaves it
};

// Recomputes the enabled inputs (the model row sought by reference and
// protocol); `d.Taxa` takes the model's speed when the speed is not selectable.
EstadoCampos HabilitaCampos(EquipDados& d, const CatalogueLookup& catalogue);

// Validation before saving (`Executar` 0). Returns "" or the first failing
// message; *ctrlError receives the input that gets the focus (0 address,
// 1 description, 4 IP, 6 port, 2 reference).
QString ValidaEquip(const EquipDados& d, int* ctrlError);

// Input indexes of the registry window (`EdBox`).
enum EquipInput {
    InEnder = 0,
    InLocalizacao = 1,
    InRef = 2,
    InSerie = 3,
    InIP = 4,
    InFone = 5,
    InPorta = 6,
};

} // namespace qv::registry

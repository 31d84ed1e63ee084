#pragma once

#include "core/ProgramState.h"

#include <functional>

namespace qv {

// Reads the company record (`cnf~emp` of the main database) into the state,
// adding the default row when the table is empty. Start-up passes one bound to
// the open main database (see CompanyRecord.h); false when it failed.
using CompanyLoader = std::function<bool(ProgramState&)>;

// Loads every setting the program keeps in its state: password, serial port and
// its options, language offset, the company record (through `loadCompany`, when
// given), the consultation ranges (`Faixa de Dados`), the report settings
// (`CNF_REL`) and the current instrument (`Select`). Returns false only when the
// company record could not be read; the settings are loaded in any case.
bool CarregaConfig(const CompanyLoader& loadCompany = {});

// Writes `PSW`, `Serial`, `Fluxo`, `Colauto`, `gprs`, `Delay485` and `Linggem`.
void SalvaConfig();

// Writes every `Faixa de Dados` and `CNF_REL` key from the state.
void SalvaFaixas();

// Writes the current instrument (`Select`: `EquipSel1`, `SerieSel1`, `ProtSel`,
// `VelocSel`), as the main window does when it closes.
void SalvaSelecao();

} // namespace qv

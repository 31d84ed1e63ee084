#pragma once

#include "consultation/ConsultaColunas.h"

class QMdiSubWindow;
class QString;

namespace qv {
class Principal;
}
namespace qv::db {
class Database;
}

namespace qv::consultation {

struct ConsultaMemoria;

// "&Medições" and "Conteúdos &Harmônicos": opens the consultation window of
// the table inside the main window once (restoring it when minimized).
// Nothing opens when no instrument is registered. `memoria` lives as long as
// the program. Install it with
//   principal.setCommandHandler("mnuConMed", [&] { openConsulta(...); });
QMdiSubWindow* openConsulta(Principal& principal, Tabela tabela, db::Database& mainDb,
                            const QString& dataDir, ConsultaMemoria& memoria);

} // namespace qv::consultation

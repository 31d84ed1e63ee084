/*
 * Opens the table's consultation as the main window's inner window, named frmConMed for Medidas
 * and frmConCH otherwise. The frmConsulta is built inside showInnerWindow's factory; when abre()
 * fails, the factory returns null and the unique_ptr deletes the window.
 */
#include "consultation/ui/OpenConsulta.h"

#include "consultation/ui/frmConsulta.h"
#include "shell/ui/Principal.h"

#include <QMdiSubWindow>

#include <memory>

namespace qv::consultation {

QMdiSubWindow* openConsulta(Principal& principal, Tabela tabela, db::Database& mainDb,
                            const QString& dataDir, ConsultaMemoria& memoria) {
    const QString name =
        tabela == Tabela::Medidas ? QStringLiteral("frmConMed") : QStringLiteral("frmConCH");
    return principal.showInnerWindow(name, [&]() -> QWidget* {
        auto w = std::make_unique<frmConsulta>(tabela, mainDb, dataDir, memoria, &principal);
        if (!w->abre()) {
            return nullptr;
        }
        return w.release();
    });
}

} // namespace qv::consultation

/*
 * Derives the main window's toolbar, panel and counter state from a snapshot of the active inner
 * window: its kind, editing state, permissions and first two data sources. The result says which
 * buttons are enabled, whether the panel and grid must be rewritten, and what the record counter
 * and slider show.
 */
#include "shell/MenuState.h"

#include <cmath>

namespace qv {

// Browsing has two captions, chosen by emBrowse; any unknown state gets the last one.
int stateCaptionTextId(int situacao, bool emBrowse) {
    switch (situacao) {
    case StateBrowsing:
        return emBrowse ? 9510 : 9505;
    case StateInserting:
        return 9515;
    case StateModifying:
        return 9520;
    default:
        return 9525;
    }
}

ToolbarState toolbarStateRule(const ToolbarInput& in) {
    ToolbarState out;
    const int s = in.situacao;
    const bool recordKind = in.vgTipo == KindRecord;
    const bool listKind = recordKind || in.vgTipo == KindConsultation;

    // A current record exists only for record and consultation windows, while browsing, with
    // source 0 present, not empty and not past its end.
    const bool hasRecord = listKind && s == StateBrowsing && in.source0.present &&
                           in.source0.recordCount > 0 && !in.source0.eof;

    if (recordKind && in.hasPainel) {
        const bool enable =
            s == StateInserting || (s == StateModifying && !in.source0.eof && in.temAlteracao);
        out.painelEnabled = enable;
        // writePainel is set only when the wanted state differs from the panel's current one, so
        // an unchanged panel is not rewritten.
        out.writePainel = enable != in.painelEnabled;
        out.bounceActiveControl = !enable && !in.activeControlIsGrid;
    }

    if (recordKind) {
        out.captionTextId = stateCaptionTextId(s, in.emBrowse);
    }

    out.gravar = s != StateBrowsing && recordKind;
    out.cancelar = out.gravar;
    if (in.hasGrid && !in.emBrowse) {
        out.writeGrid = true;
        out.gridEnabled = !out.gravar;
    }

    if (recordKind) {
        out.excluir = in.temExclusao && hasRecord;
        out.modificar = in.temAlteracao && hasRecord;
        out.incluir = s == StateBrowsing && in.temInclusao;
    }

    if (hasRecord && in.source0.recordCount > 1) {
        out.moves = true;
        out.pesquisa = !in.source0.isTable;
        // The counter uses source 1 when it is present and the window filters or has
        // caracteristica 2; otherwise it uses source 0.
        const DataSourceInfo& counted =
            (in.temFiltro || in.caracteristica == 2) && in.source1.present ? in.source1
                                                                           : in.source0;
        const int count = counted.recordCount;
        out.pointerVisible = true;
        out.counterText = QStringLiteral("# %1").arg(count);
        // Example: a count of 25 at 40 percent gives maximum 24, large step 2 and value 10.
        out.sliderMaximum = count > 0 ? count - 1 : 1;
        out.sliderLargeStep = (count > 0 ? count : 1) / 10;
        out.sliderValue = int(std::lround(double(count) * counted.percentPosition / 100.0));
    }

    out.imprimir = false;
    out.browsing = s == StateBrowsing;
    out.situacao = s;
    return out;
}

} // namespace qv

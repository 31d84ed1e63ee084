#pragma once

#include <QString>

namespace qv {

// Kinds of inner window (`vgTipo`).
enum WindowKind : int {
    KindMain = 0,
    KindRecord = 1,
    KindConsultation = 5,
    KindInformation = 6,
};

// Editing states (`vgSituacao`); any other value means busy.
enum EditState : int {
    StateBrowsing = 1,
    StateInserting = 2,
    StateModifying = 3,
};

// What the toolbar needs to know of one data source of the active window.
struct DataSourceInfo {
    bool present = false;
    bool isTable = false; // table-type record set (cannot be searched)
    int recordCount = 0;
    bool eof = false; // past the last record
    double percentPosition = 0.0;
};

// Everything the toolbar state rule reads from the active window. Properties a
// window lacks keep these defaults: permissions count as granted, the rest as
// absent.
struct ToolbarInput {
    int vgTipo = KindMain;
    int situacao = StateBrowsing; // the new state S
    bool temInclusao = true;
    bool temAlteracao = true;
    bool temExclusao = true;
    bool emBrowse = false;
    bool temFiltro = false;
    int caracteristica = 0;
    DataSourceInfo source0; // drives the toolbar
    DataSourceInfo source1; // browsing list, when present
    bool hasPainel = false;
    bool painelEnabled = false; // its current state
    bool hasGrid = false;
    bool activeControlIsGrid = false;
};

// The result of the rule: every command's enabled state, the record pointer and
// counter, and what changes on the window itself.
struct ToolbarState {
    bool incluir = false;
    bool modificar = false;
    bool excluir = false;
    bool gravar = false;
    bool cancelar = false;
    bool moves = false; // first, previous, next, last
    bool pesquisa = false;
    bool imprimir = false;

    bool pointerVisible = false; // `Slider1` and `lTReg`
    int sliderMaximum = 1;
    int sliderLargeStep = 0;
    int sliderValue = 0;
    QString counterText;

    // Window side; only meaningful where the flags say so.
    bool writePainel = false;         // the panel's enabled state changes
    bool painelEnabled = false;       // its new state
    bool bounceActiveControl = false; // disable and re-enable the focused control
    int captionTextId = 0;            // state text appended to `vgTitulo` (0: caption untouched)
    bool writeGrid = false;
    bool gridEnabled = false;

    bool browsing = false;        // the main window remembers S == 1
    int situacao = StateBrowsing; // written back to `vgSituacao`
};

// The toolbar state rule, run whenever the editing state changes or an inner
// window is activated. Pure: the main window applies the result.
ToolbarState toolbarStateRule(const ToolbarInput& in);

// Text id of the state shown after a record window's title.
int stateCaptionTextId(int situacao, bool emBrowse);

} // namespace qv

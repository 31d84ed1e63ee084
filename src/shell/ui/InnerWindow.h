#pragma once

#include "shell/MenuState.h"

#include <QString>

class QWidget;

namespace qv {

// Toolbar and menu commands that act on the active inner window.
enum class RecordCommand {
    Incluir,
    Modificar,
    Excluir,
    Gravar,
    Cancelar,
    Primeiro,
    Anterior,
    Proximo,
    Ultimo,
    Pesquisa,
};

// The contract of a window that opens inside the main window and takes part in
// its toolbar (registry, consultation and information windows). The widget
// placed in the multi-document area implements it; what a window does not
// override keeps the defaults: permissions granted, everything else absent.
class InnerWindow {
public:
    virtual ~InnerWindow() = default;

    // `vgTipo`: KindRecord, KindConsultation or KindInformation.
    virtual int vgTipo() const = 0;
    // `vgTitulo`: the caption to which the state text is appended.
    virtual QString vgTitulo() const = 0;
    virtual int vgCaracteristica() const { return 0; }

    // `vgSituacao`: written by the toolbar state rule.
    int vgSituacao() const { return m_situacao; }
    void setVgSituacao(int s) { m_situacao = s; }

    virtual bool vgTemInclusao() const { return true; }
    virtual bool vgTemAlteracao() const { return true; }
    virtual bool vgTemExclusao() const { return true; }
    virtual bool vgEmBrowse() const { return false; }
    virtual bool vgTemFiltro() const { return false; }

    // `fData`: what the toolbar needs of data source `i` (0 editable, 1 list).
    virtual DataSourceInfo fData(int i) const {
        (void)i;
        return {};
    }
    // `Painel` (input panel) and `Grid`, when the window has them.
    virtual QWidget* Painel() const { return nullptr; }
    virtual QWidget* Grid() const { return nullptr; }

    // `Executar`: the record framework's hook; "" lets it go on.
    virtual QString Executar(int code) {
        (void)code;
        return {};
    }
    virtual void Filtrar() {}

    // A toolbar or menu command for this window, served by the record
    // framework. Returns false when the window does not handle it.
    virtual bool runCommand(RecordCommand command) {
        (void)command;
        return false;
    }

private:
    int m_situacao = StateBrowsing;
};

} // namespace qv

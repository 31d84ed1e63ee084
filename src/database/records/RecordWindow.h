#pragma once

#include <QString>
#include <QVariantMap>

namespace qv::records {

// What the record framework needs of a window that takes part in it. The
// window's widgets stay in the window: the framework reads and writes its
// bound inputs as texts and asks it to react at fixed points.
class RecordWindow {
public:
    virtual ~RecordWindow() = default;

    // `Executar`: the window's hook (codes 0 to 6); "" lets the framework go on.
    virtual QString Executar(int code) = 0;
    // `Filtrar`: re-applies the window's filter.
    virtual void Filtrar() {}

    // `EdBox`: the window's text inputs. An input bound to a field names it.
    virtual int inputCount() const = 0;
    virtual QString inputField(int index) const = 0;
    virtual QString inputText(int index) const = 0;
    virtual void setInputText(int index, const QString& text) = 0;
    virtual bool inputEnabled(int index) const {
        (void)index;
        return true;
    }
    // Values of fields not bound to a text input (options, lists), written
    // with the inputs when a row is saved.
    virtual QVariantMap boundValues() const { return {}; }
    // Lets the mask finish the input that has the focus (its leave rule).
    virtual void finishFocusedInput() {}

    // The toolbar state rule of the main window, for this window, with state s.
    virtual void applyStateRule(int s) = 0;
    // The editable source moved to another row (or the list changed): show it.
    virtual void showCurrentRow() {}
    // The browsing list was re-read: refresh the grid.
    virtual void refreshGrid() {}

    // Focus requests.
    virtual void focusWindow() {}
    virtual void focusInput(int index) { (void)index; }
    virtual void focusFirstInput() {}
    virtual void focusGrid() {}
    // After cancelling an insertion: the "&Incluir" button takes the focus.
    virtual void focusIncluir() {}
    virtual bool incluirEnabled() const { return true; }

    // `Ctrl_Error`: the input that gets the focus after a validation message.
    virtual int Ctrl_Error() const { return -1; }

    // The hourglass and the main window's enabled state during the work.
    virtual void setBusy(bool busy) { (void)busy; }
    virtual void setMainEnabled(bool enabled) { (void)enabled; }
    // Lets the windows repaint during the row-lock pauses.
    virtual void processEvents() {}
};

} // namespace qv::records

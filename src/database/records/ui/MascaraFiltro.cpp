/*
 * Routes every edit of the attached line edits through one shared clsMascara. Each handled event
 * reads the widget into a MaskInput with stateOf, lets the mask change it, and writes it back with
 * apply. Focus-in makes the input current. Key presses either go to AscTecla or CodTecla or are
 * swallowed. Focus-out runs the leave rule and emits inputLeft. Typed and pasted text is fed to
 * the mask one character at a time, so each character sees the caret and text the previous one
 * left.
 */
#include "database/records/ui/MascaraFiltro.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace qv::records {

MascaraFiltro::MascaraFiltro(clsMascara& mascara, QObject* parent)
    : QObject(parent), m_mascara(mascara) {}

void MascaraFiltro::attach(QLineEdit* edit, int index) {
    // Only edits in this map are handled by eventFilter; attaching the same edit again replaces
    // its index.
    m_index.insert(edit, index);
    // Every way text can enter goes through the mask: no drop, and the context
    // menu (whose paste would bypass it) is replaced by the keyboard paste.
    edit->setAcceptDrops(false);
    edit->setDragEnabled(false);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->installEventFilter(this);
}

MaskInput MascaraFiltro::stateOf(const QLineEdit* edit) {
    MaskInput in;
    in.text = edit->text();
    in.caret = edit->cursorPosition();
    // Without a selection, the selection starts at the caret with length 0, so the mask sees an
    // empty range at the insertion point.
    if (edit->hasSelectedText()) {
        in.selStart = edit->selectionStart();
        in.selLength = static_cast<int>(edit->selectedText().size());
    } else {
        in.selStart = in.caret;
    }
    // QLineEdit's default maximum (32767) means "none".
    in.maxLength = edit->maxLength() >= 32767 ? 0 : edit->maxLength();
    return in;
}

void MascaraFiltro::apply(QLineEdit* edit, const MaskInput& in) {
    // Unchanged text is not set again. setText moves the caret, which is why the caret or
    // selection below is applied in both cases.
    if (edit->text() != in.text) {
        // setText() does not emit textEdited; windows listen to textChanged.
        edit->setText(in.text);
    }
    // A positive length restores the mask's selection; otherwise only the caret is placed.
    if (in.selLength > 0) {
        edit->setSelection(in.selStart, in.selLength);
    } else {
        edit->setCursorPosition(in.caret);
    }
}

void MascaraFiltro::typeText(QLineEdit* edit, const QString& text) {
    // -1 for an edit that was never attached; the index is only used for the refused signal.
    const int index = m_index.value(edit, -1);
    for (const QChar c : text) {
        // Line breaks from pasted text are dropped before the mask, where '\r' would arrive as the
        // Enter key code.
        if (c == u'\r' || c == u'\n') {
            continue;
        }
        // The state is read again for every character, because the previous one may have moved the
        // caret, added separators or been refused.
        MaskInput in = stateOf(edit);
        m_mascara.AscTecla(in, c.unicode());
        apply(edit, in);
        // beeped() reflects only the last AscTecla call, so every refused character beeps and
        // signals on its own.
        if (m_mascara.beeped()) {
            QApplication::beep();
            emit refused(index);
        }
    }
}

void MascaraFiltro::moveFocus(QWidget* from, bool forward) {
    QWidget* w = from;
    // Walks the focus chain in the requested direction until it finds a widget that is enabled,
    // visible and takes Tab focus. Coming back round to `from` ends the walk without moving the
    // focus.
    do {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    } while (w && w != from);
}

bool MascaraFiltro::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Objects that are not attached line edits get the base filter's default handling.
    if (!edit || !m_index.contains(edit)) {
        return QObject::eventFilter(watched, event);
    }
    const int index = m_index.value(edit);
    switch (event->type()) {
    case QEvent::FocusIn: {
        MaskInput in = stateOf(edit);
        // Controle gets the state, but nothing is written back; selectAll() selects the text on
        // the widget itself.
        m_mascara.Controle(index, in);
        edit->selectAll();
        break;
    }
    case QEvent::FocusOut: {
        MaskInput in = stateOf(edit);
        // The leave rule's result is written back before inputLeft is emitted, so listeners read
        // the adjusted text.
        m_mascara.AjustaMascara(index, in);
        apply(edit, in);
        emit inputLeft(index);
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Read-only inputs fall through to the widget's own key handling.
        if (edit->isReadOnly()) {
            break;
        }
        // The shared mask may still be current on another input, so it is switched to this one
        // before any key is filtered.
        if (m_mascara.NControle() != index) {
            MaskInput in = stateOf(edit);
            m_mascara.Controle(index, in);
        }
        // Returning true keeps QLineEdit from inserting the raw clipboard; the text is typed
        // through the mask instead.
        if (key->matches(QKeySequence::Paste)) {
            typeText(edit, QGuiApplication::clipboard()->text());
            return true;
        }
        // Cut copies the selection and then deletes it as a Backspace through the mask. Without a
        // selection, the key is still consumed and does nothing.
        if (key->matches(QKeySequence::Cut)) {
            if (edit->hasSelectedText()) {
                QGuiApplication::clipboard()->setText(edit->selectedText());
                MaskInput in = stateOf(edit);
                m_mascara.AscTecla(in, keys::Backspace);
                apply(edit, in);
            }
            return true;
        }
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            return true; // undo would restore unmasked text
        }
        switch (key->key()) {
        case Qt::Key_Backspace: {
            MaskInput in = stateOf(edit);
            m_mascara.AscTecla(in, keys::Backspace);
            apply(edit, in);
            return true;
        }
        case Qt::Key_Delete: {
            MaskInput in = stateOf(edit);
            m_mascara.CodTecla(in, keys::Delete);
            apply(edit, in);
            return true;
        }
        case Qt::Key_Up:
        case Qt::Key_Down: {
            MaskInput in = stateOf(edit);
            clsMascara::FocusMove move = clsMascara::FocusMove::None;
            // CodTecla decides whether the focus moves; the key is consumed either way.
            m_mascara.CodTecla(in, key->key() == Qt::Key_Up ? keys::Up : keys::Down, &move);
            if (move != clsMascara::FocusMove::None) {
                moveFocus(edit, move == clsMascara::FocusMove::Next);
            }
            return true;
        }
        default:
            break;
        }
        const QString text = key->text();
        // Only printable text without Control, Alt or Meta is typed through the mask. Tab, arrows
        // and shortcuts reach the widget unchanged.
        if (!text.isEmpty() && text.at(0).isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            typeText(edit, text);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv::records

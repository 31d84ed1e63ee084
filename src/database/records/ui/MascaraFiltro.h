#pragma once

#include "database/records/clsMascara.h"

#include <QHash>
#include <QObject>

class QLineEdit;
class QWidget;

namespace qv::records {

// Connects a window's text inputs to its mask object: focus-in selects the
// text, typed characters, Backspace, Delete and paste go through the mask,
// up/down move the focus, focus-out applies the leave rule. The filter lives
// as long as its parent; the mask object belongs to the window.
class MascaraFiltro : public QObject {
    Q_OBJECT

public:
    MascaraFiltro(clsMascara& mascara, QObject* parent = nullptr);

    // Puts input `index` under the mask (declare the mask with Mascara()).
    void attach(QLineEdit* edit, int index);
    int indexOf(const QLineEdit* edit) const { return m_index.value(edit, -1); }

signals:
    // The leave rule changed or kept the text of input `index` (the window
    // reloads its working copy on it).
    void inputLeft(int index);
    // A key was refused with a beep.
    void refused(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typeText(QLineEdit* edit, const QString& text);
    static void moveFocus(QWidget* from, bool forward);
    static MaskInput stateOf(const QLineEdit* edit);
    static void apply(QLineEdit* edit, const MaskInput& in);

    clsMascara& m_mascara;
    QHash<const QLineEdit*, int> m_index;
};

} // namespace qv::records

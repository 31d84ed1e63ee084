/*
 * Builds the fixed-width instrument list that the programming and maintenance windows share, and
 * drives their tick-based identification. Keys are recovered from an item's text by position, so
 * itemRef, itemSerie and findInstrument depend on the padding that fillInstrumentList writes.
 * wireInstrumentWindow fills the list before it connects the index-changed handler, so the items
 * added while filling never mark a change.
 */
#include "programming/ui/InstrumentList.h"

#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "programming/ProgrammingSession.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QVariant>

namespace qv::programming {

void fillInstrumentList(QComboBox* list, db::Database& mainDb) {
    // A fixed-pitch font keeps the padded serie and ref columns aligned down the list.
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    list->setFont(fixed);
    const auto rs = mainDb.openReadOnly(QStringLiteral("SELECT Serie, Ref FROM Equip"));
    if (!rs || !rs->moveFirst()) {
        return;
    }
    while (!rs->isEOF()) {
        // Example: serie "123" and ref "A7" give "123" plus 6 spaces, " - ", then 7 spaces plus
        // "A7", which is 21 characters; neither justify call truncates a longer value.
        list->addItem(rs->value(0).toString().trimmed().leftJustified(9, u' ') +
                      QStringLiteral(" - ") +
                      rs->value(1).toString().trimmed().rightJustified(9, u' '));
        // A failing moveNext ends the list with the rows added so far.
        if (!rs->moveNext()) {
            break;
        }
    }
}

QString itemRef(const QString& item) {
    // From the example item, right(9) is 7 spaces plus "A7", and trimming leaves "A7".
    return item.right(9).trimmed();
}

QString itemSerie(const QString& item) {
    return item.left(9).trimmed();
}

int findInstrument(const QComboBox* list, const QString& ref, const QString& serie) {
    int found = -1;
    for (int i = 0; i < list->count(); ++i) {
        const QString t = list->itemText(i);
        // Both sides are trimmed, so keys that carry stray spaces still match the padded item.
        if (itemSerie(t) == serie.trimmed() && itemRef(t) == ref.trimmed()) {
            found = i;
        }
    }
    return found;
}

bool identifyWhenDue(ProgrammingSession& session, int* counter, bool* identified) {
    *counter = *counter >= 20 ? 1 : *counter + 1;
    if (*counter != 1) {
        return false;
    }
    QString message;
    *identified = session.identify(&message);
    if (!*identified) {
        *counter = 0;
        // An empty message from identify falls back to the same text that wireInstrumentWindow
        // shows for an empty list.
        messages().show(message.isEmpty() ? Texto(1490) : message, MsgButtons::Ok, MsgIcon::Warning,
                        Texto(330));
    }
    return *identified;
}

void wireInstrumentWindow(QDialog* window, QComboBox* list, db::Database& mainDb,
                          QPushButton* close, QTimer& timer, int tickMs, bool* changed,
                          const std::function<void()>& tick) {
    QObject::connect(close, &QPushButton::clicked, window, [window, &timer] {
        cancelComm();
        timer.stop();
        closeChannels();
        window->accept();
    });
    fillInstrumentList(list, mainDb);
    QObject::connect(list, &QComboBox::currentIndexChanged, window, [changed] {
        *changed = true;
        cancelComm();
    });
    // Single-shot, so each tick restarts the timer itself when it ends, as frmManut::tick does,
    // and ticks never pile up.
    timer.setSingleShot(true);
    timer.setInterval(tickMs);
    QObject::connect(&timer, &QTimer::timeout, window, tick);
    if (list->count() == 0) {
        messages().show(Texto(1490), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
    } else if (tickMs > 0) {
        timer.start();
    }
}

} // namespace qv::programming

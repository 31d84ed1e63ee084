#pragma once

#include <QString>

#include <functional>

class QComboBox;
class QDialog;
class QPushButton;
class QTimer;

namespace qv::db {
class Database;
}

namespace qv::programming {

class ProgrammingSession;

// What the programming and maintenance windows share: the instrument list
// (`Serie` left-aligned in 9, " - ", `Ref` right-aligned in 9).
void fillInstrumentList(QComboBox* list, db::Database& mainDb);
// The last item naming ref and serie, or -1.
int findInstrument(const QComboBox* list, const QString& ref, const QString& serie);
QString itemRef(const QString& item);
QString itemSerie(const QString& item);

// Counts the ticks 1 to 20 and identifies the instrument on the first: a
// failure is reported (*counter back to 0, so the next tick tries again).
// True when the instrument was identified on this tick.
bool identifyWhenDue(ProgrammingSession& session, int* counter, bool* identified);

// The rest both windows share: the close button ends the exchange and the
// window; choosing another instrument marks the change (*changed) and cancels
// the running exchange; the single-shot timer runs `tick` every tickMs (0:
// the caller ticks) and starts unless the list is empty, which is reported.
void wireInstrumentWindow(QDialog* window, QComboBox* list, db::Database& mainDb,
                          QPushButton* close, QTimer& timer, int tickMs, bool* changed,
                          const std::function<void()>& tick);

} // namespace qv::programming

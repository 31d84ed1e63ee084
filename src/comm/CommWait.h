#pragma once

#include <QList>
#include <QObject>

#include <functional>

namespace qv {

class Channel;

// Waits of the exchanges. They serve the event loop while they wait (never
// more than CommTiming::eventSliceMs without it), use a monotonic clock, and
// return at once when CancelaComm is set.

// Sets CancelaComm and wakes every wait in progress.
void cancelComm();
// Clears CancelaComm before a new conversation.
void clearCancelComm();
bool commCancelled();

// Serves pending events once (the old "process window messages").
void processMessages();

// Waits until done() is true (true), ms pass (false) or CancelaComm is set
// (false). done is re-checked whenever channel (if any) signals new data.
bool waitUntil(const std::function<bool()>& done, int ms, Channel* channel = nullptr);

// Pause in slices, each serving events; slices are skipped once CancelaComm is
// set. Returns false when the pause was cut short by CancelaComm.
bool Espera(int ms);
// The slices Espera sleeps for a pause of ms.
QList<int> esperaSlices(int ms);
// Busy pause serving events; false when cut short by CancelaComm.
bool Aguarda(int ms);

// Emits cancelled() whenever cancelComm() is called.
class CommAbortNotifier : public QObject {
    Q_OBJECT
public:
    static CommAbortNotifier& instance();
signals:
    void cancelled();
};

} // namespace qv

#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace qv {

// Runs a callback on the event loop for each SIGINT or SIGTERM. The handler
// only writes to a pipe; the event loop (which every wait serves) reads it.
// One instance at a time.
class OnStopSignal {
public:
    explicit OnStopSignal(std::function<void()> onSignal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Ctrl-C (SIGINT) or SIGTERM during an exchange aborts it the way a window's
// close button does: CancelaComm is set and every wait returns at once.
class AbortOnSignal : public OnStopSignal {
public:
    AbortOnSignal();
};

} // namespace qv

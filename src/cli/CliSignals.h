#pragma once

#include <QSocketNotifier>

#include <memory>

namespace qv {

// Ctrl-C (SIGINT) or SIGTERM during an exchange aborts it the way a window's
// close button does: CancelaComm is set and every wait returns at once. The
// handler only writes to a pipe; the waits serve the event loop, which reads it.
class AbortOnSignal {
public:
    AbortOnSignal();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qv

/*
 * Creates the single communication state on first use. If an application object exists at that
 * first call, it also registers a post routine that drops the channels while the application still
 * lives. If there is no application then, the hook is never installed.
 */
#include "comm/CommState.h"

#include <QCoreApplication>

namespace qv {

namespace {
// Channels hold socket notifiers that must go before the application object
// does, not at static destruction.
void releaseChannels() {
    CommState& s = commState();
    s.tcp.reset();
    s.serial.reset();
    s.accepted.clear();
}
} // namespace

CommState& commState() {
    static CommState s;
    static const bool hooked = [] {
        if (QCoreApplication::instance() != nullptr) {
            qAddPostRoutine(releaseChannels);
            return true;
        }
        return false;
    }();
    Q_UNUSED(hooked);
    return s;
}

void setErroComm(int number, const QString& description) {
    commState().ErroComm = number;
    commState().DescErroComm = description;
}

// The serial channel is only closed and kept, while the TCP channel is also destroyed.
void closeChannels() {
    CommState& s = commState();
    if (s.serial) {
        s.serial->close();
    }
    if (s.tcp) {
        s.tcp->close();
    }
    s.tcp.reset();
}

void markActivity() {
    commState().lastActivity.start();
    commState().lastActivityAt = QDateTime::currentDateTime();
}

} // namespace qv

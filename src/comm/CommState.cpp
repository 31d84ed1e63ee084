#include "comm/CommState.h"

namespace qv {

CommState& commState() {
    static CommState s;
    return s;
}

void setErroComm(int number, const QString& description) {
    commState().ErroComm = number;
    commState().DescErroComm = description;
}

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

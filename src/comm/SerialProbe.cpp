#include "comm/SerialProbe.h"

#include "comm/ChannelFactory.h"
#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "comm/modComm.h"

namespace qv {

bool probeSerialPort(int port) {
    CommState& s = commState();
    if (s.serial) {
        s.serial->close();
    }
    processMessages();
    s.serial = channelFactory().serial(serialDevicePath(port));
    if (!s.serial->open()) {
        s.serial->close();
        return false;
    }
    s.serial->configure(2400, false);
    s.serial->discardInput();
    return true;
}

} // namespace qv

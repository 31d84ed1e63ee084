/*
 * Maps speed codes to baud rates and answer time-outs, and scales the pauses for tests. Code 3
 * gives 9600 baud and 3000 ms. A code outside 1..10, such as 12, uses index 0: 19200 baud and 2600
 * ms.
 */
#include "comm/CommTiming.h"

#include <algorithm>

namespace qv {

namespace {
constexpr std::array<int, 11> kBaud{19200, 2400,  4800,  9600,   19200, 28800,
                                    38400, 56000, 57600, 115200, 1200};

// Zero or negative values stay unchanged. Others never drop below 1 ms: 2600 / 10 = 260, and 5 /
// 10 = 1.
int shrink(int ms, int factor) {
    return ms <= 0 ? ms : std::max(1, ms / factor);
}
} // namespace

int CommTiming::answerTimeout(int speedCode) const {
    return answerTimeoutMs[(speedCode >= 1 && speedCode <= 10) ? speedCode : 0];
}

CommTiming CommTiming::shrunk(int factor) const {
    CommTiming t = *this;
    for (int& ms : t.answerTimeoutMs) {
        ms = shrink(ms, factor);
    }
    // attempts, nativeStepPauseMs, tcpConnectPollMs, eventSliceMs and clockSetLeadSeconds are not
    // in this list, so they keep their values.
    for (int* ms : {&t.nativeExtraWaitMs, &t.nativeLongWaitMs, &t.busReleasePauseMs,
                    &t.tcpIdleCloseMs, &t.tcpConnectTimeoutMs, &t.tcpUnreachablePauseMs,
                    &t.tcpAnswerTimeoutMs, &t.acceptedIdleMs, &t.acceptedAnswerTimeoutMs,
                    &t.failureReportPauseMs, &t.clockSetPauseMs, &t.fileLoadPauseMs,
                    &t.fileLoadLastPauseMs, &t.detectInvalidPauseMs, &t.detectValidPauseMs}) {
        *ms = shrink(*ms, factor);
    }
    return t;
}

SpeedSetting speedSetting(int speedCode, const CommTiming& timing) {
    const int index = (speedCode >= 1 && speedCode <= 10) ? speedCode : 0;
    return SpeedSetting{kBaud[index], timing.answerTimeoutMs[index]};
}

CommTiming& commTiming() {
    static CommTiming t;
    return t;
}

} // namespace qv

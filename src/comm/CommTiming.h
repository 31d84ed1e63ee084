#pragma once

#include <QDateTime>

#include <array>
#include <functional>

namespace qv {

// Port settings and answer time-out of one speed code.
struct SpeedSetting {
    int baud = 19200;
    int answerTimeoutMs = 2600;
};

// Every timing constant of the exchanges in one place, so tests can shrink
// them. The program uses the defaults; commTiming() is the instance in force.
struct CommTiming {
    // Answer time-outs by speed code 1..10; index 0 serves any other code.
    std::array<int, 11> answerTimeoutMs{2600, 3700, 3300, 3000, 2600, 2500,
                                        2300, 2100, 2000, 2000, 3900};
    int attempts = 3;
    // Native protocol: the first wait adds this to the answer time-out.
    int nativeExtraWaitMs = 1000;
    // Native commands that make the instrument work before answering.
    int nativeLongWaitMs = 2900;
    int nativeStepPauseMs = 1;
    int busReleasePauseMs = 210;
    // Outgoing TCP.
    int tcpIdleCloseMs = 30000;
    int tcpConnectTimeoutMs = 10000;
    int tcpConnectPollMs = 10;
    int tcpUnreachablePauseMs = 2000;
    int tcpAnswerTimeoutMs = 2000;
    // Accepted connections.
    int acceptedIdleMs = 30000;
    int acceptedAnswerTimeoutMs = 2000;
    // Windows' reactions.
    int failureReportPauseMs = 1100;
    int clockSetPauseMs = 500;
    int clockSetLeadSeconds = 7;
    // After a parameter file is loaded: with CancelaComm set, after clearing
    // it, and once the programming window's timer runs again.
    int fileLoadPauseMs = 2000;
    int fileLoadLastPauseMs = 1500;
    // Port detection: the pause after a device that did not open and after one
    // that did, so the user can read the line.
    int detectInvalidPauseMs = 800;
    int detectValidPauseMs = 2100;
    // Longest stretch a wait goes without serving the event loop.
    int eventSliceMs = 10;
    // The computer's clock as the instrument-clock routines read it; empty is
    // the system clock (tests move their own).
    std::function<QDateTime()> clock;

    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }

    int answerTimeout(int speedCode) const;
    // Everything divided by factor (at least 1 ms where it was non-zero).
    CommTiming shrunk(int factor) const;
};

SpeedSetting speedSetting(int speedCode, const CommTiming& timing);

CommTiming& commTiming();

} // namespace qv

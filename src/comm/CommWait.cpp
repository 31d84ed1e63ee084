/*
 * Implements the cancel flag and the waits of the exchanges. waitUntil runs short nested event
 * loops until its condition holds, the time runs out or cancelComm() fires. Espera and Aguarda
 * build their pauses on it.
 */
#include "comm/CommWait.h"

#include "comm/Channel.h"
#include "comm/CommTiming.h"
#include "core/ProgramState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace qv {

CommAbortNotifier& CommAbortNotifier::instance() {
    static CommAbortNotifier n;
    return n;
}

void cancelComm() {
    state().CancelaComm = true;
    emit CommAbortNotifier::instance().cancelled();
}

void clearCancelComm() {
    state().CancelaComm = false;
}

bool commCancelled() {
    return state().CancelaComm;
}

void processMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, commTiming().eventSliceMs);
}

bool waitUntil(const std::function<bool()>& done, int ms, Channel* channel) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done()) {
            return true;
        }
        if (commCancelled()) {
            return false;
        }
        // done() is tested before the cancel flag and the deadline, so a condition already met
        // wins. Each round sleeps at most eventSliceMs: with ms 25 and a 10 ms slice, the rounds
        // last about 10, 10 and 5 ms.
        const qint64 left = ms - clock.elapsed();
        if (left <= 0) {
            return false;
        }
        // A fresh loop each round ends on the timer, a cancel, or the channel's data or connection
        // signal, so done() is checked again right after any of them.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&CommAbortNotifier::instance(), &CommAbortNotifier::cancelled, &loop,
                         &QEventLoop::quit);
        if (channel != nullptr) {
            QObject::connect(channel, &Channel::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(channel, &Channel::connectionChanged, &loop, &QEventLoop::quit);
        }
        timer.start(static_cast<int>(std::min<qint64>(left, commTiming().eventSliceMs)));
        loop.exec();
    }
}

namespace {
// A pause of zero or less still serves events once.
bool pause(int ms) {
    if (ms <= 0) {
        processMessages();
        return !commCancelled();
    }
    waitUntil([] { return false; }, ms);
    return !commCancelled();
}
} // namespace

QList<int> esperaSlices(int ms) {
    // Long pauses become three slices. 2000 gives 1000, 500 and 500; 1200 gives 500, 200 and 500;
    // 700 gives 250, 200 and 250. A pause of 500 or less stays whole.
    if (ms > 1500) {
        return {1000, ms - 1500, 500};
    }
    if (ms > 1000) {
        return {500, ms - 1000, 500};
    }
    if (ms > 500) {
        return {250, ms - 500, 250};
    }
    return {ms};
}

bool Espera(int ms) {
    for (const int slice : esperaSlices(ms)) {
        if (!pause(slice)) {
            return false;
        }
    }
    return true;
}

bool Aguarda(int ms) {
    return pause(ms);
}

} // namespace qv

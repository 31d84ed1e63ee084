/*
 * Turns SIGINT and SIGTERM into event-loop callbacks: the handler writes one byte to a pipe, and a
 * notifier on the pipe's read end reads it and runs the callback.
 */
#include "cli/CliSignals.h"

#include "comm/CommWait.h"

#include <csignal>
#include <unistd.h>

namespace qv {

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

OnStopSignal::OnStopSignal(std::function<void()> callback) {
    // The pipe is made once and kept. If it cannot be made, no handler is installed and both
    // signals keep their default action.
    if (g_signalPipe[0] < 0 && ::pipe(g_signalPipe) != 0) {
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                     [callback = std::move(callback)] {
                         char c = 0;
                         // Reading the byte empties the pipe, so the notifier does not fire again
                         // for the same signal.
                         [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
                         callback();
                     });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

AbortOnSignal::AbortOnSignal() : OnStopSignal([] { cancelComm(); }) {}

} // namespace qv

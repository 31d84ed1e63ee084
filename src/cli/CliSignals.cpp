#include "cli/CliSignals.h"

#include "comm/CommWait.h"

#include <csignal>
#include <unistd.h>

namespace qv {

namespace {

int g_abortPipe[2] = {-1, -1};

void onAbortSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_abortPipe[1], &c, 1);
}

} // namespace

AbortOnSignal::AbortOnSignal() {
    if (g_abortPipe[0] < 0 && ::pipe(g_abortPipe) != 0) {
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_abortPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_abortPipe[0], &c, 1);
        cancelComm();
    });
    struct sigaction sa {};
    sa.sa_handler = onAbortSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

} // namespace qv

/*
 * Sets up two timers on the main window that share one weak handle to the connections window. The
 * start timer tries to open the listener every `startMs` while `Colauto` is on, using the allow
 * list from the settings. A failure is reported, and once listening succeeds the timer stops,
 * creating the minimized window the first time. Each `AcceptedCalls::called` signal refreshes that
 * window. The countdown timer moves the shared `ProgramState` counter toward zero and raises
 * `autoStart` there.
 */
#include "network/ui/ListenerStart.h"

#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "network/AcceptedCalls.h"
#include "network/ui/frmclientetcp.h"
#include "shell/ui/Principal.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

namespace qv::network {

namespace {

// The interval of the periodic collection in seconds; 0 minutes is taken as 1800.
int intervalSeconds() {
    const int minutes =
        readSettingInt(setting::Selecao, setting::autoEquipKey(6), QStringLiteral("0"));
    // Example: a setting of 5 gives 300 seconds; a setting of 0 gives 1800 * 60 = 108000 seconds.
    return (minutes == 0 ? 1800 : minutes) * 60;
}

} // namespace

void installListener(Principal& principal, const ListenerTiming& timing) {
    auto* calls = new AcceptedCalls(&principal);
    // Shared by both lambdas so each sees the window once it exists; the QPointer turns null if
    // the window is destroyed, which the checks below rely on.
    auto window = std::make_shared<QPointer<frmclientetcp>>();

    auto* listen = new QTimer(&principal);
    listen->setObjectName(QStringLiteral("Timer_LISTEN"));
    listen->setInterval(timing.startMs);
    // Copied so the lambda keeps no reference to `timing`, which the caller may drop once this
    // returns; the two intervals are read right away.
    const int basePort = timing.basePort;
    QObject::connect(
        listen, &QTimer::timeout, &principal, [&principal, calls, listen, window, basePort] {
            // The timer keeps ticking without trying, so turning `Colauto` on later starts the
            // listener at the next tick.
            if (!state().Colauto) {
                return;
            }
            ListenerSettings settings;
            settings.basePort = basePort;
            const QString allowText =
                readSetting(setting::Comunicacao, setting::ListenAllow, QString());
            QString error;
            const auto allowed = AddressFilter::parse(allowText, &error);
            QStringList errors;
            if (allowed) {
                settings.allowed = *allowed;
            } else {
                errors << QStringLiteral("Comunicação/ListenAllow: ") + error;
            }
            // A bad allow list skips `listen` by short-circuit, so its parse error is the only one
            // reported.
            if (!allowed || !calls->listen(settings, &errors)) {
                // Shown once per attempt; the timer keeps running and tries again.
                listen->stop();
                messages().show(errors.join(u'\n'), MsgButtons::Ok, MsgIcon::Critical, Texto(1460));
                listen->start();
                return;
            }
            // Listening: this timer is not started again.
            listen->stop();
            if (!*window) {
                auto* w = new frmclientetcp(*calls, settings.allowed.describe(), &principal);
                *window = w;
                QMdiSubWindow* sub = principal.mdiArea()->addSubWindow(w);
                sub->move(0, 0);
                sub->showMinimized();
            }
        });
    listen->start();

    QObject::connect(calls, &AcceptedCalls::called, &principal, [window](int) {
        if (*window) {
            (*window)->refresh();
        }
    });

    auto* countdown = new QTimer(&principal);
    countdown->setObjectName(QStringLiteral("tmContador"));
    countdown->setInterval(timing.countdownMs);
    QObject::connect(countdown, &QTimer::timeout, &principal, [window] {
        ProgramState& st = state();
        const bool interval =
            readSettingInt(setting::Selecao, setting::autoEquipKey(1), QStringLiteral("0")) == 0;
        // With `Colauto` off or outside interval mode, the counter is left as is and the window
        // hides it (-1).
        if (!st.Colauto || !interval) {
            if (*window) {
                (*window)->showCountdown(-1);
            }
            return;
        }
        if (st.autoStart) {
            return; // a run is about to start or running
        }
        if (st.countdown <= 0) {
            // Nothing scheduled yet: the first run waits a whole interval.
            st.countdown = intervalSeconds();
        }
        --st.countdown;
        if (*window) {
            (*window)->showCountdown(st.countdown);
        }
        // Example: with 1 minute, the first tick sets 60 and counts down to 59. The 60th tick
        // reaches 0 and raises `autoStart`, and ticks then return early until it is cleared, when
        // the counter restarts from 60.
        if (st.countdown <= 0) {
            st.autoStart = true;
        }
    });
    countdown->start();
}

} // namespace qv::network

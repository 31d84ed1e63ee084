/*
 * ComandoNativo sends a CR-terminated command on the serial port and gathers the answer until it
 * reaches the expected length or starts with the end marker, over one or several attempts.
 * LiberaBarramento and SelecionaEquipamento use it and EnviaSerial to switch between instruments
 * sharing a native bus.
 */
#include "comm/NativeProtocol.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/NativeCodec.h"
#include "comm/modComm.h"
#include "core/ProgramState.h"

namespace qv {

QByteArray ComandoNativo(const QByteArray& command, int expected, bool longWait, int retry) {
    const CommTiming& timing = commTiming();
    // retry -1 allows timing.attempts tries; any other value allows exactly one.
    const int attempts = retry == -1 ? timing.attempts : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (commCancelled()) {
            return kFalha;
        }
        if (!command.isEmpty()) {
            Espera(timing.nativeStepPauseMs);
            EnviaSerial(native::commandFrame(command), false);
        }
        Espera(timing.nativeStepPauseMs);
        if (longWait) {
            Aguarda(timing.nativeLongWaitMs);
        }
        if (commCancelled()) {
            return kFalha;
        }
        const int t = commState().TempoResposta;
        // An answer that is only the end marker is complete: waiting for the
        // expected length would cost the whole time-out at the end of every
        // transfer. Only the start counts, since record bytes may hold "FIM"
        // and no record starts with it (its second byte is a day).
        QByteArray answer;
        const auto received = [&answer] {
            answer += LeSerial();
            return answer.startsWith(native::kEndMarker) ||
                   (answer.startsWith(native::kLineFeed) &&
                    answer.mid(1).startsWith(native::kEndMarker));
        };
        Channel* port = commState().serial.get();
        if (port != nullptr && port->isOpen()) {
            // The first wait, of the response time plus nativeExtraWaitMs, runs only with an open
            // port.
            waitUntil([&] { return received() || answer.size() >= expected; },
                      t + timing.nativeExtraWaitMs, port);
        }
        // A partial answer gets one more response time, then a final read after events are
        // processed.
        if (!answer.isEmpty() && answer.size() < expected && !received() && !commCancelled()) {
            waitUntil([&] { return received() || answer.size() >= expected; }, t, port);
            processMessages();
            answer += LeSerial();
        }
        if (const auto complete = native::answerFrom(answer, expected)) {
            return *complete;
        }
        if (commCancelled()) {
            return kFalha;
        }
        // Delay485 is paused between attempts, never after the last one.
        if (attempt < attempts) {
            Aguarda(state().Delay485);
        }
    }
    return kFalha;
}

void LiberaBarramento(const QString& ref, const QString& serie) {
    const ProgramState& st = state();
    // Nothing to do unless the native protocol is in use (ProtSel 1) and the instrument is
    // changing.
    if (st.ProtSel != 1 || (ref == st.EquipSel1 && serie == st.SerieSel1)) {
        return;
    }
    AjustaVelocidade(1);
    const QByteArray release = native::commandFrame(native::kBusRelease);
    EnviaSerial(release, false);
    // The release is sent twice with a pause between, so one lost frame does not leave an
    // instrument selected.
    Espera(commTiming().busReleasePauseMs);
    EnviaSerial(release, false);
}

bool SelecionaEquipamento(const QString& serie) {
    // Up to two calls, each of which may itself retry; the answer must contain "OK" within 6
    // expected characters.
    for (int i = 0; i < 2; ++i) {
        const QByteArray answer = ComandoNativo("C" + serie.toLatin1(), 6, false, -1);
        if (answer.contains("OK")) {
            return true;
        }
        if (commCancelled()) {
            return false;
        }
    }
    return false;
}

} // namespace qv

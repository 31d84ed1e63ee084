/*
 * Framing helpers of the native ASCII protocol with no I/O: a byte-sum check, CR-terminated
 * command frames, and the rules that decide when gathered bytes form a complete answer or a
 * complete slave-side command.
 */
#include "comm/NativeCodec.h"

namespace qv {

char SomaVerif(const QByteArray& text) {
    unsigned sum = 0;
    for (const char c : text) {
        sum += static_cast<quint8>(c);
    }
    // The sum wraps modulo 256: "AB" gives 65 + 66 = 131.
    return static_cast<char>(sum & 0xFF);
}

namespace native {

QByteArray commandFrame(const QByteArray& command) {
    QByteArray frame = command;
    frame.append(kTerminator);
    return frame;
}

std::optional<QByteArray> answerFrom(const QByteArray& received, int expected) {
    // An empty buffer never completes, even when expected is 0.
    if (!received.isEmpty() && received.size() >= expected) {
        if (received.at(0) == kLineFeed) {
            return received.mid(1);
        }
        return received;
    }
    if (received.contains(kEndMarker)) {
        return received;
    }
    return std::nullopt;
}

std::optional<ParsedCommand> takeCommand(const QByteArray& buffer) {
    const qsizetype end = buffer.indexOf(kTerminator);
    if (end < 0) {
        return std::nullopt;
    }
    return ParsedCommand{buffer.left(end), end + 1};
}

} // namespace native
} // namespace qv

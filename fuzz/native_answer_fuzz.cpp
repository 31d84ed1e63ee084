// Native answer completion and command splitting, plus the identification and
// clock texts decoded from native answers.
#include "FuzzInput.h"

#include "comm/DeviceClock.h"
#include "comm/Identification.h"
#include "comm/NativeCodec.h"

#include <cstdlib>

// Reads an expected length first, then passes the remaining bytes through every native decoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int expected = in.word();
    const QByteArray bytes = in.rest();
    if (const auto answer = qv::native::answerFrom(bytes, expected)) {
        if (answer->size() > bytes.size()) {
            std::abort();
        }
    }
    QByteArray pending = bytes;
    // Commands are split off until none remains. Each must consume at least one byte and no more
    // than are pending, which also guarantees the loop ends.
    while (const auto cmd = qv::native::takeCommand(pending)) {
        if (cmd->consumed <= 0 || cmd->consumed > pending.size()) {
            std::abort();
        }
        pending.remove(0, cmd->consumed);
    }
    // These results are not checked; these calls only run the parsers on arbitrary bytes.
    qv::SomaVerif(bytes);
    qv::parsePNS(bytes);
    qv::parseSlaveId(bytes);
    qv::pnsMatches(bytes, QStringLiteral("QV7200R"), QStringLiteral("001234"), qv::IdentGroup::B);
    const QString text = QString::fromLatin1(bytes);
    qv::parseRelogio(text);
    qv::MostraRelogio(nullptr, text);
    return 0;
}

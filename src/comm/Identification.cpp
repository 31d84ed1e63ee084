/*
 * Identifies the connected instrument before a window talks to it, natively with "PNS" or over
 * ModBus with report-slave-id, and checks the answer against the registered reference and serial.
 * Both paths report the same way: no answer goes through reportNoAnswer and a mismatch through
 * mismatchText, and either is shown at once or handed back in *message. A cancelled exchange is
 * returned as Cancelled with no report. The parse helpers read fixed 1-based character positions
 * from the raw answer.
 */
#include "comm/Identification.h"

#include "comm/CommWait.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "core/Messages.h"
#include "core/Texts.h"

namespace qv {

namespace {
// When showMessages is false and message is null, the failure is silent and only the returned
// result tells the caller.
void reportNoAnswer(StatusPanels* window, bool showMessages, QString* message) {
    if (showMessages) {
        FalhaLeitura(window);
        messages().warning(Texto(1490));
    } else if (message != nullptr) {
        *message = Texto(1490);
    }
}

// Positions are 1-based: chars(answer, 20, 6) takes bytes 19-24. mid clips at the end, so a short
// answer gives a shorter or empty text instead of failing.
QString chars(const QByteArray& answer, int first, int count) {
    return QString::fromLatin1(answer.mid(first - 1, count));
}
} // namespace

QString pnsFirmware(const QByteArray& answer) {
    return chars(answer, 10, 4);
}

DeviceIdentity parsePNS(const QByteArray& answer) {
    return DeviceIdentity{chars(answer, 1, 7), pnsFirmware(answer), chars(answer, 20, 6).trimmed(),
                          answer};
}

DeviceIdentity parseSlaveId(const QByteArray& data) {
    return DeviceIdentity{chars(data, 1, 7), chars(data, 10, 4), chars(data, 15, 6).trimmed(),
                          data};
}

bool pnsMatches(const QByteArray& answer, const QString& ref, const QString& serie,
                IdentGroup group) {
    // The six serial characters are compared untrimmed against serie; in group B the first six
    // reference characters must also agree.
    if (chars(answer, 20, 6) != serie) {
        return false;
    }
    return group == IdentGroup::A || chars(answer, 1, 6) == ref.left(6);
}

QString mismatchText(const QByteArray& answer, IdentGroup group) {
    QString text = Texto(1500) + QStringLiteral("\n\n");
    if (group == IdentGroup::B) {
        text += QStringLiteral("REF: ") + chars(answer, 1, 7) + u'\n';
    }
    return text + QString::fromUtf8("SÉRIE: ") + chars(answer, 15, 6);
}

IdentResult IdentificaNativo(StatusPanels* window, const QString& ref, const QString& serie,
                             IdentGroup group, DeviceIdentity* identity, bool showMessages,
                             QString* message) {
    // Cancellation is checked before the failure report, so a cancelled exchange gets neither
    // FalhaLeitura nor a message.
    auto noAnswer = [&] {
        if (commCancelled()) {
            return IdentResult::Cancelled;
        }
        reportNoAnswer(window, showMessages, message);
        return IdentResult::NoAnswer;
    };
    // Selectable models must first be selected on the bus by serial; a failed selection counts as
    // no answer, and PNS is not sent.
    if (isNativeSelectable(ref) && !SelecionaEquipamento(serie)) {
        return noAnswer();
    }
    const QByteArray answer = ComandoNativo("PNS", 25, false, -1);
    if (answer == kFalha) {
        return noAnswer();
    }
    // The identity is filled in before the match check, so on Mismatch the caller still learns who
    // answered.
    if (identity != nullptr) {
        *identity = parsePNS(answer);
    }
    if (!pnsMatches(answer, ref, serie, group)) {
        const QString text = mismatchText(answer, group);
        if (showMessages) {
            messages().show(text, MsgButtons::Ok, MsgIcon::Warning, Texto(1505));
        } else if (message != nullptr) {
            *message = text;
        }
        return IdentResult::Mismatch;
    }
    if (window != nullptr) {
        window->setPanel(kPanelStatus, Texto(1510));
    }
    return IdentResult::Ok;
}

IdentResult IdentificaModBus(StatusPanels* window, const QString& ref, const QString& serie,
                             const QList<int>& addresses, DeviceIdentity* identity,
                             int* usedAddress, bool showMessages, QString* message) {
    if (window != nullptr) {
        window->setPanel(kPanelStatus, Texto(1515));
    }
    QByteArray data = kFalha;
    int answered = 0;
    // Addresses are tried in order, and the loop stops at the first real answer; a failed or busy
    // reply moves on to the next address. Cancellation is checked after each request, so no
    // further address is tried. An empty list leaves answered at 0, which gives NoAnswer.
    for (const int address : addresses) {
        data = ComandoModBus(window, address, modbus::ReportSlaveId, -1, 0);
        if (commCancelled()) {
            return IdentResult::Cancelled;
        }
        if (data != kFalha && data != kOcupado) {
            answered = address;
            break;
        }
    }
    if (answered == 0) {
        reportNoAnswer(window, showMessages, message);
        return IdentResult::NoAnswer;
    }
    if (usedAddress != nullptr) {
        *usedAddress = answered;
    }
    const DeviceIdentity id = parseSlaveId(data);
    if (identity != nullptr) {
        *identity = id;
    }
    // Unlike pnsMatches, this check ignores the group and compares all seven reference characters
    // and the untrimmed serial at 15-20.
    if (chars(data, 1, 7) != ref.left(7) || chars(data, 15, 6) != serie) {
        const QString text = mismatchText(data, IdentGroup::B);
        if (showMessages) {
            messages().show(text, MsgButtons::Ok, MsgIcon::Warning, Texto(1505));
        } else if (message != nullptr) {
            *message = text;
        }
        return IdentResult::Mismatch;
    }
    if (window != nullptr) {
        window->setPanel(kPanelStatus, Texto(1510));
    }
    return IdentResult::Ok;
}

} // namespace qv

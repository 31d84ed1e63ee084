/*
 * Reads an instrument's two logs over either protocol and turns the answers into grid rows: Le_Oco
 * fills the occurrence codes, Le_Manut the per-bank switching counts and hours, and occurrenceText
 * gives the description of a code. On protocol 1 it sends the native "PO" or "PFA" command through
 * ComandoNativo and parses the text with parseNative or parsePfa. Otherwise it reads ModBus input
 * registers and decodes them with parseModbus or registerWord. setBankCount must run before
 * Le_Manut, because the bank arrays are sized by it and both readers write only inside that count.
 */
#include "online/OnlineLogs.h"

#include "comm/CommState.h"
#include "comm/CommWait.h"
#include "comm/NativeProtocol.h"
#include "comm/StatusPanels.h"
#include "comm/modComm.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "online/RegisterReads.h"

namespace qv::online {

namespace {

// ModBus input register whose low byte says how many occurrence codes follow from
// kOccurrenceFirst. The switching counts start at kSwitchingsFirst and the hours 16 registers
// later, at kHoursFirst, one register per bank.
constexpr int kOccurrenceCount = 10000;
constexpr int kOccurrenceFirst = 10001;
constexpr int kSwitchingsFirst = 10101;
constexpr int kHoursFirst = 10117;
// The native occurrence answer arrives in pieces after its first character.
constexpr int kOccurrenceChunk = 100;
// Banks a "PFA" answer holds, 12 characters apart. Bank 11 starts at offset 132, and its last
// field, at character 283, ends exactly at character 287 (kPfaLength).
constexpr int kNativeBanks = 12;
constexpr int kPfaLength = 287;

// The first seven characters of the reference, compared with the model names each native log
// command is sent to.
QString model7(const QString& ref) {
    return ref.left(7);
}

// Null panels are allowed; the status text is then skipped.
void status(StatusPanels* panels, int text) {
    if (panels) {
        panels->setPanel(kPanelStatus, Texto(text));
    }
}

// A ModBus read counts as failed on kFalha, kOcupado or no bytes at all; callers check the length
// themselves where they need a given number of bytes.
bool failed(const QByteArray& a) {
    return a == kFalha || a == kOcupado || a.isEmpty();
}

// Items such as " 12" pass, while empty items between commas and non-numeric fragments fail, so
// they produce no code.
bool numeric(const QString& item) {
    bool ok = false;
    item.trimmed().toDouble(&ok);
    return ok;
}

} // namespace

QString captionTime(const QDateTime& at) {
    return at.toString(QStringLiteral("dd/MM/yyyy  HH:mm:ss"));
}

QStringList OnlineLogs::emptyList() {
    return {QStringLiteral("00"), QStringLiteral("  ")};
}

// Example: "3,105,x" gives "3 " and "05". A single digit is padded on the right, three digits keep
// their last two, and "x" is dropped.
QStringList OnlineLogs::parseNative(const QByteArray& answer) {
    QStringList codes;
    for (const QString& item : QString::fromLatin1(answer).split(u',')) {
        if (!numeric(item)) {
            continue;
        }
        const QString t = item.trimmed();
        codes << t.right(2).leftJustified(2, u' ');
    }
    return codes;
}

QStringList OnlineLogs::parseModbus(const QByteArray& registers) {
    QStringList codes;
    // Registers are two bytes each, and byte 2i+1 is taken as the code; an odd trailing byte is
    // ignored. Example: bytes 00 07 00 7B 00 FF give "07" and "12", then stop.
    for (int i = 0; 2 * i + 1 < registers.size(); ++i) {
        const int v = static_cast<quint8>(registers.at(2 * i + 1));
        if (v == 255) {
            break;
        }
        // Three digits keep their first two, as the grid shows two.
        codes << QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')).left(2);
    }
    return codes;
}

bool OnlineLogs::parsePfa(const QByteArray& answer, int bank, qint64* seconds, qint64* count) {
    // The fields of bank j start 12 characters after those of bank j-1; the count words lie 144
    // characters after the on-time words.
    const int r = 12 * bank;
    const auto field = [&](int at, bool* ok) {
        // at counts from 1.
        return answer.mid(at - 1, 5).trimmed().toLongLong(ok);
    };
    bool ok[4] = {};
    const qint64 onHigh = field(r + 1, &ok[0]);
    const qint64 onLow = field(r + 7, &ok[1]);
    const qint64 countHigh = field(r + 145, &ok[2]);
    const qint64 countLow = field(r + 151, &ok[3]);
    // If any of the four fields is unreadable, both outputs are left untouched. Example: on-time
    // words 1 and 200 give 1 * 65536 + 200 = 65736 seconds.
    if (!(ok[0] && ok[1] && ok[2] && ok[3])) {
        return false;
    }
    // Each quantity is a 32-bit value sent as two 16-bit words, high first.
    *seconds = onHigh * 65536 + onLow;
    *count = countHigh * 65536 + countLow;
    return true;
}

void OnlineLogs::setBankCount(int count) {
    // Clamped to the 16 banks the port states hold. Resizing keeps the values of banks below the
    // new count and starts new ones at zero.
    count = std::clamp(count, 0, 16);
    m_switchings.resize(count);
    m_hours.resize(count);
}

void OnlineLogs::setBank(int index, qint64 switchings, qint64 hours) {
    // An index outside the current bank count is ignored, so setBankCount must come first.
    if (index >= 0 && index < bankCount()) {
        m_switchings[index] = switchings;
        m_hours[index] = hours;
    }
}

bool OnlineLogs::Le_Oco(StatusPanels* panels, const Source& source) {
    // Native path; any other protocol value takes the ModBus path below.
    if (source.protocol == 1) {
        const QString m = model7(source.ref);
        // Other models are not asked: the result is true, with codes and caption left as they
        // were.
        if (m != u"QV3100C" && m != u"QV3200C" && m != u"QV3300C" && m != u"QV7200R") {
            return true;
        }
        status(panels, 4745);
        m_ocoCaption = captionTime(QDateTime::currentDateTime());
        QByteArray answer = kFalha;
        // Up to two tries; an answer counts as good once it starts with a digit. An answer that is
        // not kFalha also goes on to be read out, even when it starts with no digit.
        for (int attempt = 0; attempt < 2; ++attempt) {
            answer = ComandoNativo("PO", 1);
            if (commCancelled() || (!answer.isEmpty() && answer != kFalha &&
                                    std::isdigit(static_cast<unsigned char>(answer.at(0))))) {
                break;
            }
        }
        if (commCancelled()) {
            return false;
        }
        if (answer == kFalha) {
            FalhaLeitura(panels);
            return false;
        }
        // The first answer is only the beginning of the log. Three more waits for kOccurrenceChunk
        // bytes, each given half of TempoResposta, append what arrived, and the event loop is
        // served between them so a cancel takes effect.
        const int wait = commState().TempoResposta / 2;
        for (int i = 0; i < 3; ++i) {
            EsperaBytes(kOccurrenceChunk, wait);
            answer += LeSerial();
            processMessages();
            if (commCancelled()) {
                return false;
            }
        }
        const QStringList codes = parseNative(answer);
        status(panels, 4605);
        // An answer with no numeric item shows as the empty list, never as a blank grid.
        m_codes = codes.isEmpty() ? emptyList() : codes;
        return true;
    }

    status(panels, 4745);
    const QByteArray count = LeRegistrosEntrada(panels, source.address, kOccurrenceCount, 1);
    // With the occurrence tab hidden, a failure is silent and the earlier codes stay; with it in
    // front, the failure is reported and the grid is emptied.
    if (failed(count) || count.size() < 2) {
        if (!source.occurrenceTabShown) {
            return false;
        }
        FalhaLeitura(panels);
        m_codes = emptyList();
        return false;
    }
    m_ocoCaption = captionTime(QDateTime::currentDateTime());
    // Only the low byte of the count register is used, so the count ranges from 0 to 255.
    const int n = static_cast<quint8>(count.at(1));
    if (n == 0) {
        m_codes = emptyList();
        return true;
    }
    // More than 125 registers are read in as many requests as needed.
    const QByteArray regs = LeRegistrosEntrada(panels, source.address, kOccurrenceFirst, n);
    if (failed(regs)) {
        FalhaLeitura(panels);
        m_codes = emptyList();
        return false;
    }
    status(panels, 4605);
    const QStringList codes = parseModbus(regs);
    m_codes = codes.isEmpty() ? emptyList() : codes;
    return true;
}

bool OnlineLogs::Le_Manut(StatusPanels* panels, const Source& source) {
    if (source.protocol == 1) {
        const QString m = model7(source.ref);
        // Only these three models are read; others return true with the counts untouched.
        if (m != u"QV3100C" && m != u"QV3200C" && m != u"QV3300C") {
            return true;
        }
        status(panels, 4760);
        m_manutCaption = captionTime(QDateTime::currentDateTime());
        QByteArray answer;
        // At most two tries, stopping at the first answer of full length or on a cancel. A cancel
        // before the first try leaves the answer empty, which is reported as a read failure.
        for (int attempt = 0; attempt < 2 && !commCancelled(); ++attempt) {
            answer = ComandoNativo("PFA", kPfaLength);
            if (answer.size() > kPfaLength - 1) {
                break;
            }
        }
        if (answer.size() <= kPfaLength - 1) {
            FalhaLeitura(panels);
            return false;
        }
        // Banks whose fields do not parse keep their earlier values. Hours are truncated to whole
        // hours, e.g. 7300 seconds give 2.
        for (int j = 0; j < bankCount() && j < kNativeBanks; ++j) {
            qint64 seconds = 0;
            qint64 count = 0;
            if (parsePfa(answer, j, &seconds, &count)) {
                m_hours[j] = seconds / 3600;
                m_switchings[j] = count;
            }
        }
        status(panels, 4605);
        return true;
    }

    // Without outputs, or with no bank counted, there is nothing to read, and that counts as
    // success.
    if (!source.hasOutputs || bankCount() == 0) {
        return true;
    }
    status(panels, 4760);
    const QByteArray counts =
        LeRegistrosEntrada(panels, source.address, kSwitchingsFirst, bankCount());
    if (failed(counts)) {
        FalhaLeitura(panels);
        return false;
    }
    m_manutCaption = captionTime(QDateTime::currentDateTime());
    for (int j = 0; j < bankCount() && 2 * j + 1 < counts.size(); ++j) {
        m_switchings[j] = registerWord(counts, j);
    }
    // If this second read fails, the switching counts and caption stored just above stay updated.
    const QByteArray hours = LeRegistrosEntrada(panels, source.address, kHoursFirst, bankCount());
    if (failed(hours)) {
        FalhaLeitura(panels);
        return false;
    }
    for (int j = 0; j < bankCount() && 2 * j + 1 < hours.size(); ++j) {
        m_hours[j] = registerWord(hours, j);
    }
    status(panels, 4605);
    return true;
}

QString occurrenceText(db::Database* tables, const QString& ref, const QString& code,
                       int protocol) {
    // "00", the code of the empty list, needs neither a table nor a database.
    if (code == u"00") {
        return Texto(4820);
    }
    if (tables == nullptr || code.trimmed().isEmpty()) {
        return {};
    }
    // The protocol picks the table's rows: "S" for 1, "M" for any other value.
    const auto rs = tables->openReadOnly(
        QStringLiteral("SELECT Descricao FROM TabOcorre WHERE Ref=? AND Codigo=? AND Protocolo=?"),
        {ref, code, protocol == 1 ? QStringLiteral("S") : QStringLiteral("M")});
    // No row, or a query that did not open, gives empty text rather than an error.
    if (!rs || !rs->moveFirst() || rs->isEOF()) {
        return {};
    }
    return rs->value(0).toString();
}

} // namespace qv::online

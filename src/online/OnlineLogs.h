#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace qv {
class StatusPanels;
namespace db {
class Database;
}
} // namespace qv

namespace qv::online {

// The two logs an instrument keeps about itself, as last read: the codes of
// its occurrences and, per capacitor bank, how often it was switched and how
// many hours it was on. A failed read keeps what was read before.
class OnlineLogs {
public:
    // Where the logs are read from.
    struct Source {
        QString ref;
        int protocol = 1; // 1 native, 2 ModBus
        int address = 0;
        bool hasOutputs = false;
        // The occurrence tab is in front (a ModBus failure then shows).
        bool occurrenceTabShown = false;
    };

    // `Le_Oco`: the occurrence list. False when a request failed (the read
    // failure was reported) or the read was cancelled.
    bool Le_Oco(StatusPanels* panels, const Source& source);
    // `Le_Manut`: the switching counts and hours of the banks.
    bool Le_Manut(StatusPanels* panels, const Source& source);

    // The bank count read by the polling cycle: the arrays follow it.
    void setBankCount(int count);
    int bankCount() const { return static_cast<int>(m_switchings.size()); }

    const QStringList& occurrences() const { return m_codes; }
    void setOccurrences(const QStringList& codes) { m_codes = codes; }
    const QList<qint64>& switchings() const { return m_switchings; }
    const QList<qint64>& hours() const { return m_hours; }
    void setBank(int index, qint64 switchings, qint64 hours);
    // Captions of the two grids: the time of their last read.
    QString occurrenceCaption() const { return m_ocoCaption; }
    QString bankCaption() const { return m_manutCaption; }
    void setOccurrenceCaption(const QString& c) { m_ocoCaption = c; }
    void setBankCaption(const QString& c) { m_manutCaption = c; }

    // The list shown when the instrument holds no occurrence: "00" and a
    // blank row.
    static QStringList emptyList();
    // Occurrence codes of a native "PO" answer: the last two characters of
    // every numeric item, in order.
    static QStringList parseNative(const QByteArray& answer);
    // Occurrence codes of ModBus registers 10001 ff.: the low byte of each,
    // up to the first 255.
    static QStringList parseModbus(const QByteArray& registers);
    // On-time (seconds) and switching count of bank j of a "PFA" answer:
    // two five-digit words each, high word first.
    static bool parsePfa(const QByteArray& answer, int bank, qint64* seconds, qint64* count);

private:
    QStringList m_codes;
    QList<qint64> m_switchings;
    QList<qint64> m_hours;
    QString m_ocoCaption;
    QString m_manutCaption;
};

// The text of an occurrence code for the grid: text 4820 for "00", the
// `TabOcorre` description of (reference, code, "S" or "M"), or "".
QString occurrenceText(db::Database* tables, const QString& ref, const QString& code, int protocol);

// "dd/mm/yyyy  hh:mm:ss", the grids' caption form.
QString captionTime(const QDateTime& at);

} // namespace qv::online

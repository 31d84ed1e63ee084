/*
 * Writes and reads a package's index file. toBytes lays the lines out in a fixed order: the volume
 * name and count, the instrument count, five lines per entry, the collections flag, the dates,
 * four record counts, then one checksum line per volume and one per entry. It encodes the text and
 * appends an INDEXSUM line holding the checksum of every byte before it. parse checks that
 * checksum first, then walks the lines in the same order through Lines, which moves forward one
 * line per take. A missing, extra or reordered line therefore fails with its line number, as does
 * any value out of bounds.
 */
#include "PackageIndex.h"

#include "CabinetWriter.h"
#include "Checksum.h"
#include "core/IniProfile.h"

#include <QRegularExpression>
#include <QStringList>

namespace qv::archive {

namespace {

// The layout of FDATE and LDATE; parse reads only the first 10 characters of each line's value
// with it.
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");
// Databases of the data folder that no instrument entry may name.
const QStringList kReservedNames = {QStringLiteral("TENORIX.MDB"), QStringLiteral("TabOcorre.MDB"),
                                    QStringLiteral("Ponteira.MDB"), QStringLiteral("COLETOR.MDB")};
// Upper bound of each REGn count (10^12).
constexpr qint64 kMaxCount = 1'000'000'000'000LL;

// Zero-pads an entry number to the two digits of its keys, e.g. 7 gives "07"; kMaxInstruments
// keeps numbers below 100.
QString two(int n) {
    return QString::number(n).rightJustified(2, u'0');
}

// An invalid date is written as "00/00/0000", which QDate::fromString rejects, so parse refuses it
// wherever it checks the date.
QString dateText(const QDate& d) {
    return d.isValid() ? d.toString(kDateFormat) : QStringLiteral("00/00/0000");
}

// At most 18 digits, so toLongLong never overflows: 18 nines are below the qint64 maximum of about
// 9.2e18.
bool isDigits(const QString& s) {
    if (s.isEmpty() || s.size() > 18) {
        return false;
    }
    for (const QChar c : s) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// Exactly 64 lowercase hex digits, the form toHex writes for a 32-byte checksum; uppercase is
// refused.
bool isSha(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(s).hasMatch();
}

// Line-by-line reader that fails with the line it expected.
class Lines {
public:
    // Keeps a reference, so the list must outlive the reader.
    explicit Lines(const QStringList& lines) : m_lines(lines) {}
    // The value after `key` on the next line, or fails.
    bool take(const QString& key, QString* value, QString* error) {
        // Past the end the line reads as empty, so a missing line fails like a wrong one.
        const QString line = m_next < m_lines.size() ? m_lines[m_next] : QString();
        // Moves on even when the key does not match; after the increment m_next is the 1-based
        // number of the line just read, which the error reports.
        ++m_next;
        if (!line.startsWith(key)) {
            *error = QStringLiteral("line %1: \"%2\" expected").arg(m_next).arg(key);
            return false;
        }
        *value = line.mid(key.size());
        return true;
    }
    int position() const { return m_next; }

private:
    const QStringList& m_lines;
    int m_next = 0;
};

} // namespace

// Drops the five characters of "1.CAB", which parse requires FIRSTCAB to end with and be longer
// than, e.g. "PKG1.CAB" gives "PKG".
QString PackageIndex::volumeStem() const {
    return firstCab.left(firstCab.size() - 5);
}

qint64 PackageIndex::totalLength() const {
    qint64 total = 0;
    for (const PackageEntry& e : entries) {
        total += e.length;
    }
    return total;
}

QByteArray PackageIndex::toBytes() const {
    QStringList l;
    l << QStringLiteral("FIRSTCAB=") + firstCab;
    // Zero-padded to three digits, e.g. 7 volumes give "007", the only width parse accepts.
    l << QStringLiteral("NUMCABS=") + QString::number(volumes).rightJustified(3, u'0');
    int instruments = 0;
    for (const PackageEntry& e : entries) {
        // NUMDBS2 counts the instrument entries only; entry 00, the main database, is left out.
        instruments += e.number > 0 ? 1 : 0;
    }
    l << QStringLiteral("NUMDBS2=") + QString::number(instruments);
    for (const PackageEntry& e : entries) {
        const QString nn = two(e.number);
        l << QStringLiteral("NUMEROBD") + nn + u'=' + QString::number(e.kind);
        l << QStringLiteral("MORLEN") + nn + u'=' + QString::number(e.length);
        l << QStringLiteral("MORNAM") + nn + u'=' + e.archiveName;
        l << QStringLiteral("ORIG") + nn + u'=' + e.liveName;
        l << QStringLiteral("EQUIP") + nn + u'=' + e.equip;
    }
    l << QStringLiteral("COLETAS=") +
             (someCollections ? QStringLiteral("ALGUMAS") : QStringLiteral("TODAS"));
    // Only transport packages carry a start date; the other kinds write "00/00/0000".
    l << QStringLiteral("FDATE=") + dateText(kind == PackageKind::Transport ? firstDate : QDate());
    l << QStringLiteral("LDATE=") + dateText(lastDate);
    for (int i = 0; i < 4; ++i) {
        l << QStringLiteral("REG%1=").arg(i + 1) + QString::number(counts[i]);
    }
    for (int i = 0; i < volumeChecksums.size(); ++i) {
        l << QStringLiteral("CABSUM%1=").arg(i + 1) +
                 QString::fromLatin1(volumeChecksums[i].toHex());
    }
    for (const PackageEntry& e : entries) {
        l << QStringLiteral("MORSUM") + two(e.number) + u'=' +
                 QString::fromLatin1(e.checksum.toHex());
    }
    QByteArray bytes;
    // Falls back to UTF-8 when the text cannot be encoded as Windows-1252.
    if (!IniProfile::encode1252(l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), &bytes)) {
        bytes = (l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    }
    // The checksum covers the bytes exactly as written, which is what parse recomputes over
    // everything before the INDEXSUM line.
    bytes += "INDEXSUM=" + Checksum::of(bytes).toHex() + "\r\n";
    return bytes;
}

bool PackageIndex::parse(const QByteArray& bytes, PackageKind expected, QString* error) {
    *this = PackageIndex();
    kind = expected;
    // The index's own checksum first: whatever else is wrong, a changed
    // index is reported as such.
    const qsizetype at = bytes.lastIndexOf("INDEXSUM=");
    // The last INDEXSUM= must start the file or follow a line feed, so the key inside another
    // line's value is not taken for it.
    if (at < 0 || (at > 0 && bytes[at - 1] != '\n')) {
        *error = QStringLiteral("the index has no checksum line");
        return false;
    }
    const QByteArray tail = bytes.mid(at + 9);
    // Only the lowercase hex checksum and CRLF may follow, so any text after the checksum line is
    // refused as well.
    if (tail != Checksum::of(bytes.left(at)).toHex() + "\r\n") {
        *error = QStringLiteral("the index does not match its checksum");
        return false;
    }
    // The body ends with CRLF, so splitting at LF leaves a final empty element; the closing check
    // relies on it.
    QStringList lines = IniProfile::decode(bytes.left(at)).split(u'\n');
    for (QString& s : lines) {
        if (s.endsWith(u'\r')) {
            s.chop(1);
        }
    }
    Lines in(lines);
    QString v;
    // Reports the number of the line just read, the one whose value is wrong.
    const auto bad = [&](const QString& why) {
        *error = QStringLiteral("line %1: %2").arg(in.position()).arg(why);
        return false;
    };

    if (!in.take(QStringLiteral("FIRSTCAB="), &v, error)) {
        return false;
    }
    if (!v.endsWith(QStringLiteral("1.CAB"), Qt::CaseInsensitive) || v.size() <= 5 ||
        !isBareFileName(v)) {
        return bad(QStringLiteral("first volume name"));
    }
    firstCab = v;
    if (!in.take(QStringLiteral("NUMCABS="), &v, error)) {
        return false;
    }
    // Exactly three digits and at least 1, so 001 to 999, the kMaxVolumes bound.
    if (v.size() != 3 || !isDigits(v) || v.toInt() < 1) {
        return bad(QStringLiteral("volume count"));
    }
    volumes = v.toInt();
    if (!in.take(QStringLiteral("NUMDBS2="), &v, error)) {
        return false;
    }
    if (!isDigits(v) || v.toInt() > kMaxInstruments) {
        return bad(QStringLiteral("database count"));
    }
    const int instruments = v.toInt();
    // Dead packages have no entry 00 and need at least one instrument; the other kinds start at
    // the main database, e.g. a transport index with NUMDBS2=2 reads entries 00, 01 and 02.
    const int first = expected == PackageKind::Dead ? 1 : 0;
    if (instruments < 1 && first == 1) {
        return bad(QStringLiteral("no database"));
    }
    for (int n = first; n <= instruments; ++n) {
        PackageEntry e;
        e.number = n;
        const QString nn = two(n);
        if (!in.take(QStringLiteral("NUMEROBD") + nn + u'=', &v, error)) {
            return false;
        }
        e.kind = v == u"1" ? 1 : v == u"2" ? 2 : 0;
        // Entry 00 must be kind 1 and every instrument kind 2; any text other than "1" or "2" maps
        // to 0 and fails.
        if (e.kind != (n == 0 ? 1 : 2)) {
            return bad(QStringLiteral("database kind"));
        }
        if (!in.take(QStringLiteral("MORLEN") + nn + u'=', &v, error)) {
            return false;
        }
        if (!isDigits(v) || v.toLongLong() < 1 ||
            v.toLongLong() > CabinetWriter::kMaxMemberLength) {
            return bad(QStringLiteral("database length"));
        }
        e.length = v.toLongLong();
        if (!in.take(QStringLiteral("MORNAM") + nn + u'=', &v, error)) {
            return false;
        }
        if (!isBareFileName(v)) {
            return bad(QStringLiteral("archive name is not a plain file name"));
        }
        e.archiveName = v;
        if (!in.take(QStringLiteral("ORIG") + nn + u'=', &v, error)) {
            return false;
        }
        if (!isBareFileName(v) || !v.endsWith(QStringLiteral(".MDB"), Qt::CaseInsensitive)) {
            return bad(QStringLiteral("database name is not a plain \".MDB\" file name"));
        }
        // Entry 00 must name TENORIX.MDB; an instrument may name none of the reserved databases;
        // both compare without case.
        const bool isMain = v.compare(kReservedNames[0], Qt::CaseInsensitive) == 0;
        if (n == 0 ? !isMain : kReservedNames.contains(v, Qt::CaseInsensitive)) {
            return bad(QStringLiteral("database name does not fit the entry"));
        }
        e.liveName = v;
        // For entry 00 the empty key accepts whatever line comes next (the EQUIP00 line toBytes
        // writes), and its value is dropped.
        if (!in.take(n == 0 ? QString() : QStringLiteral("EQUIP") + nn + u'=', &v, error)) {
            return false;
        }
        if (n > 0 && v.trimmed().isEmpty()) {
            return bad(QStringLiteral("instrument text empty"));
        }
        e.equip = n == 0 ? QString() : v;
        // Compares against the entries read so far, ignoring case, so no two entries share an
        // archive name or a data-folder name.
        for (const PackageEntry& o : std::as_const(entries)) {
            if (o.archiveName.compare(e.archiveName, Qt::CaseInsensitive) == 0 ||
                o.liveName.compare(e.liveName, Qt::CaseInsensitive) == 0) {
                return bad(QStringLiteral("database named twice"));
            }
        }
        entries.append(e);
    }
    if (!in.take(QStringLiteral("COLETAS="), &v, error)) {
        return false;
    }
    if (v.isEmpty()) {
        return bad(QStringLiteral("collections"));
    }
    // Any non-empty value other than ALGUMAS reads as all collections.
    someCollections = v == u"ALGUMAS";
    if (expected == PackageKind::Transport) {
        if (!in.take(QStringLiteral("FDATE="), &v, error)) {
            return false;
        }
        firstDate = QDate::fromString(v.left(10), kDateFormat);
        if (!firstDate.isValid()) {
            return bad(QStringLiteral("start date"));
        }
    } else if (!in.take(QString(), &v, error)) {
        return false;
    }
    if (!in.take(QStringLiteral("LDATE="), &v, error)) {
        return false;
    }
    lastDate = QDate::fromString(v.left(10), kDateFormat);
    if (!lastDate.isValid()) {
        return bad(QStringLiteral("end date"));
    }
    for (int i = 0; i < 4; ++i) {
        if (!in.take(QStringLiteral("REG%1=").arg(i + 1), &v, error)) {
            return false;
        }
        if (!isDigits(v) || v.toLongLong() > kMaxCount) {
            return bad(QStringLiteral("record count"));
        }
        counts[i] = v.toLongLong();
    }
    // One CABSUM line per volume, then one MORSUM line per entry in entry order, matching what
    // toBytes writes.
    for (int i = 1; i <= volumes; ++i) {
        if (!in.take(QStringLiteral("CABSUM%1=").arg(i), &v, error)) {
            return false;
        }
        if (!isSha(v)) {
            return bad(QStringLiteral("volume checksum"));
        }
        volumeChecksums.append(QByteArray::fromHex(v.toLatin1()));
    }
    for (PackageEntry& e : entries) {
        if (!in.take(QStringLiteral("MORSUM") + two(e.number) + u'=', &v, error)) {
            return false;
        }
        if (!isSha(v)) {
            return bad(QStringLiteral("database checksum"));
        }
        e.checksum = QByteArray::fromHex(v.toLatin1());
    }
    // Nothing but the checksum line may follow.
    if (in.position() != lines.size() - 1 || !lines.last().isEmpty()) {
        return bad(QStringLiteral("unexpected text before the checksum"));
    }
    return true;
}

} // namespace qv::archive

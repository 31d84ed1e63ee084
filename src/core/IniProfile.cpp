/*
 * Keeps a profile file as a list of its lines and edits that list in place. load decodes the bytes
 * and splits them; lookups scan linearly from a section header to the next header; save joins the
 * lines with CR LF and replaces the file. The free functions load, change and save a fresh
 * IniProfile on each call, so writing one key costs a full read and rewrite. setLongValue and
 * longValue instead work on a profile the caller has already loaded.
 */
#include "core/IniProfile.h"

#include "core/Messages.h"
#include "core/Texts.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace qv {

namespace {
// Code points of Windows-1252 bytes 0x80..0x9F; the five unassigned bytes map to
// the control character of the same value, as Windows itself does.
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A header is any line whose trimmed text starts with '[' and contains ']'. The name is what lies
// between, untrimmed, and text after ']' is ignored, so "[Serial] ;x" names "Serial".
bool isSectionLine(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(u'[')) {
        return false;
    }
    const qsizetype close = t.indexOf(u']');
    if (close < 0) {
        return false;
    }
    if (name) {
        *name = t.mid(1, close - 1);
    }
    return true;
}

bool isComment(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(u';');
}

// Both sides are trimmed before a case-blind compare, so " PSW " in the file matches "psw".
bool sameName(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString segmentKey(const QString& prefix, int n) {
    return prefix + QString::number(n);
}
} // namespace

QString IniProfile::decode(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The stateless decoder checks the whole buffer at once; any invalid sequence sends the entire
    // file to the byte-by-byte fallback, never a mix of both encodings.
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    text.clear();
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Every byte maps to exactly one character (0x80..0x9F through the table, others to the
        // same code point), so the fallback cannot fail.
        text += (b >= 0x80 && b < 0xA0) ? QChar(kHigh1252[b - 0x80]) : QChar(b);
    }
    return text;
}

bool IniProfile::encode1252(const QString& text, QByteArray* bytes) {
    bytes->clear();
    bytes->reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII and 0xA0..0xFF are their own bytes, e.g. U+00E9 becomes 0xE9; other characters are
        // searched in the table and written as 0x80 plus their index.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes->append(char(u));
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32; ++i) {
            if (kHigh1252[i] == u) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            // The first unmappable character stops encoding with the bytes half-filled; save then
            // discards them and writes UTF-8.
            return false;
        }
        bytes->append(char(0x80 + found));
    }
    return true;
}

bool IniProfile::load(const QString& path, QString* error) {
    m_lines.clear();
    QFile f(path);
    if (!f.exists()) {
        // A missing file leaves the profile empty, and a later save creates it.
        return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = f.errorString();
        }
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error) {
            *error = f.errorString();
        }
        return false;
    }
    QString text = decode(bytes);
    // Dropping every CR lets both CR LF and bare LF files split into the same lines.
    text.remove(u'\r');
    m_lines = text.split(u'\n');
    // Only one trailing empty element is dropped, so a file ending in a blank line keeps it:
    // "a\n\n" loads as "a" and "".
    if (!m_lines.isEmpty() && m_lines.last().isEmpty()) {
        m_lines.removeLast(); // the final line end
    }
    return true;
}

bool IniProfile::save(const QString& path, QString* error) const {
    QString text;
    for (const QString& line : m_lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    QByteArray bytes;
    // The encoding is chosen per file: one character outside Windows-1252 makes the whole file
    // UTF-8.
    if (!encode1252(text, &bytes)) {
        bytes = text.toUtf8();
    }
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file in
    // place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) {
            *error = f.errorString();
        }
        return false;
    }
    return true;
}

int IniProfile::findSection(const QString& section) const {
    QString name;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (isSectionLine(m_lines.at(i), &name) && sameName(name, section)) {
            return i;
        }
    }
    return -1;
}

int IniProfile::findKey(int header, const QString& key) const {
    // The scan stops at the next header, so a same-named key in a later section is never matched;
    // with duplicates in one section the first wins.
    for (int i = header + 1; i < m_lines.size(); ++i) {
        const QString& line = m_lines.at(i);
        if (isSectionLine(line, nullptr)) {
            break;
        }
        if (isComment(line)) {
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && sameName(line.left(eq), key)) {
            return i;
        }
    }
    return -1;
}

int IniProfile::sectionEnd(int header) const {
    // Starting at header+1 puts a key for an empty section right after its header. Example: header
    // at 0, "a=1" at 1, blank at 2 and "[B]" at 3 give 2, so the new key goes before the
    // separating blank line.
    int end = header + 1;
    for (int i = header + 1; i < m_lines.size(); ++i) {
        if (isSectionLine(m_lines.at(i), nullptr)) {
            break;
        }
        if (!m_lines.at(i).trimmed().isEmpty()) {
            end = i + 1;
        }
    }
    return end;
}

bool IniProfile::contains(const QString& section, const QString& key) const {
    const int header = findSection(section);
    return header >= 0 && findKey(header, key) >= 0;
}

QString IniProfile::value(const QString& section, const QString& key) const {
    const int header = findSection(section);
    if (header < 0) {
        return {};
    }
    const int at = findKey(header, key);
    if (at < 0) {
        return {};
    }
    const QString& line = m_lines.at(at);
    // Everything after the first '=' is the value, so "k=a=b" reads as "a=b".
    return line.mid(line.indexOf(u'=') + 1).trimmed();
}

void IniProfile::setValue(const QString& section, const QString& key, const QString& value) {
    const QString line = key.trimmed() + u'=' + value.trimmed();
    const int header = findSection(section);
    if (header < 0) {
        // A new section is appended at the end of the file with no blank line before it.
        m_lines.append(u'[' + section + u']');
        m_lines.append(line);
        return;
    }
    const int at = findKey(header, key);
    if (at >= 0) {
        m_lines[at] = line;
    } else {
        m_lines.insert(sectionEnd(header), line);
    }
}

void IniProfile::remove(const QString& section, const QString& key) {
    const int header = findSection(section);
    if (header < 0) {
        return;
    }
    const int at = findKey(header, key);
    if (at >= 0) {
        // Only the first matching line goes; a duplicate later in the section stays.
        m_lines.removeAt(at);
    }
}

QString LeIni(const QString& section, const QString& key, const QString& file, bool* ok) {
    IniProfile ini;
    if (!ini.load(file)) {
        if (ok) {
            *ok = false;
        }
        messages().show(Texto(9385) + file, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return {};
    }
    if (ok) {
        *ok = true;
    }
    // A missing file reads as "" with *ok set to true.
    return ini.value(section, key).left(kIniReadMax);
}

bool writeIni(const QString& section, const QString& key, const QString& value,
              const QString& file) {
    IniProfile ini;
    if (!ini.load(file)) {
        return false;
    }
    ini.setValue(section, key, value);
    return ini.save(file);
}

bool removeIniKey(const QString& section, const QString& key, const QString& file) {
    IniProfile ini;
    if (!ini.load(file)) {
        return false;
    }
    // When the key is absent the file is not rewritten, and a missing file is not created.
    if (!ini.contains(section, key)) {
        return true;
    }
    ini.remove(section, key);
    return ini.save(file);
}

void setLongValue(IniProfile& ini, const QString& section, const QString& prefix,
                  const QString& value) {
    int n = 0;
    qsizetype at = 0;
    do {
        // The do-while writes at least one segment, so an empty value still sets prefix1 to "".
        // Example: 250 characters give prefix1 and prefix2 of 122 each and prefix3 of 6.
        ini.setValue(section, segmentKey(prefix, ++n), value.mid(at, kIniSegment));
        at += kIniSegment;
    } while (at < value.size());
    // Removes every slot from one past the last written up to 10, then continues while further
    // numbered keys exist, so no stale segment joins the next read.
    for (int k = n + 1; ini.contains(section, segmentKey(prefix, k)) || k <= kIniMaxSegments; ++k) {
        ini.remove(section, segmentKey(prefix, k));
    }
}

QString longValue(const IniProfile& ini, const QString& section, const QString& prefix) {
    QString joined;
    for (int k = 1; k <= kIniMaxSegments; ++k) {
        // Slots 1..10 are each read and cut to 127 characters; absent slots add nothing, and slots
        // past 10 are never read.
        joined += ini.value(section, segmentKey(prefix, k)).left(kIniReadMax);
    }
    return joined;
}

bool writeIniLong(const QString& section, const QString& prefix, const QString& value,
                  const QString& file) {
    IniProfile ini;
    if (!ini.load(file)) {
        return false;
    }
    setLongValue(ini, section, prefix, value);
    return ini.save(file);
}

QString readIniLong(const QString& section, const QString& prefix, const QString& file, bool* ok) {
    IniProfile ini;
    if (!ini.load(file)) {
        if (ok) {
            *ok = false;
        }
        messages().show(Texto(9385) + file, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return {};
    }
    if (ok) {
        *ok = true;
    }
    return longValue(ini, section, prefix);
}

} // namespace qv

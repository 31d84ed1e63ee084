#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// An INI-format text file handled the way the Windows profile functions handle
// it: section and key names verbatim (no escaping, commas are plain text) and
// matched ignoring case, values trimmed, every other line (comments, blank lines,
// other keys) kept in place and in order when a key is written. New keys go to
// the end of their section, new sections to the end of the file.
//
// Reading accepts UTF-8 and Windows-1252 (valid UTF-8 is taken as UTF-8). Saving
// writes CRLF line ends in Windows-1252, which the Windows program reads; a text
// holding a character that Windows-1252 lacks is saved as UTF-8 rather than lose
// it. Saving replaces the file atomically.
class IniProfile {
public:
    IniProfile() = default;

    // Loads `path`. A missing file loads as empty and counts as success; a file
    // that exists but cannot be read fails with the reason in *error.
    bool load(const QString& path, QString* error = nullptr);
    bool save(const QString& path, QString* error = nullptr) const;

    bool contains(const QString& section, const QString& key) const;
    // The trimmed value, or "" when the key is absent.
    QString value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);

    // The file's lines as they will be saved (without line ends).
    const QStringList& lines() const { return m_lines; }

    // Text of a file's bytes: UTF-8 when valid (a byte-order mark is skipped),
    // else Windows-1252.
    static QString decode(const QByteArray& bytes);
    // Windows-1252 bytes of `text`; false when a character has no code there.
    static bool encode1252(const QString& text, QByteArray* bytes);

private:
    // Index of the section header line, or -1.
    int findSection(const QString& section) const;
    // Index of the key's line within the section starting at `header`, or -1.
    int findKey(int header, const QString& key) const;
    // Index one past the section's last non-blank line.
    int sectionEnd(int header) const;

    QStringList m_lines;
};

// Longest text an ordinary INI read returns; longer values are cut.
inline constexpr int kIniReadMax = 127;
// Segment length and the number of segments read back for long values.
inline constexpr int kIniSegment = 122;
inline constexpr int kIniMaxSegments = 10;

// INI read: the value of (section, key) in `file`, at most 127 characters, ""
// when the file, section or key is absent. When the file exists but cannot be
// read, shows text 9385 and the path (critical, title 330) and sets *ok to
// false: the caller ends what it was doing (at start-up, the program).
QString LeIni(const QString& section, const QString& key, const QString& file, bool* ok = nullptr);

// INI write, in place; creates the file when missing. False when the file cannot
// be read or written (nothing is shown: the caller reports it).
bool writeIni(const QString& section, const QString& key, const QString& value,
              const QString& file);
bool removeIniKey(const QString& section, const QString& key, const QString& file);

// Long values: written in segments of 122 characters under prefix + "1",
// prefix + "2", ... (segments left over from an earlier, longer value are
// removed, so they cannot join the new one); read back by joining prefix + "1"
// ... prefix + "10" (absent keys add nothing), so at most 1220 characters.
bool writeIniLong(const QString& section, const QString& prefix, const QString& value,
                  const QString& file);
QString readIniLong(const QString& section, const QString& prefix, const QString& file,
                    bool* ok = nullptr);
// The same on a loaded profile, for callers that write many keys in one go.
void setLongValue(IniProfile& ini, const QString& section, const QString& prefix,
                  const QString& value);
QString longValue(const IniProfile& ini, const QString& section, const QString& prefix);

} // namespace qv

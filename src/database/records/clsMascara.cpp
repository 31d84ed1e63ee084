/*
 * Implements input masks for the window's text inputs. Mascara parses a pattern into an Entry
 * stored at an input index. Controle makes an index current and selects the whole text. AscTecla
 * and CodTecla send keystrokes into edit, which rewrites the MaskInput's text, caret and
 * selection. Controle must run for an input before its keys arrive, because edit reads the entry
 * at m_current; with no entry, keys go in unmasked. AjustaMascara applies the finishing padding.
 * The decimal separator is read from program state once, at construction.
 */
#include "database/records/clsMascara.h"

#include "core/ProgramState.h"

namespace qv::records {

namespace {

// Length limit used when the input has no maxLength.
constexpr int kNoLimit = 32000;
const QString kSeparators = QStringLiteral("-./\\()[]{}: ");

bool isMaskLetter(QChar c) {
    const char16_t u = c.unicode();
    // Accepts ASCII A–Z and a–z plus code points 193–220 and 224–252; digits are never letters.
    return (u >= 65 && u <= 90) || (u >= 97 && u <= 122) || (u >= 193 && u <= 220) ||
           (u >= 224 && u <= 252);
}

bool allOf(const QString& mask, QChar c) {
    if (mask.isEmpty()) {
        return false;
    }
    for (const QChar m : mask) {
        if (m != c) {
            return false;
        }
    }
    return true;
}

bool hasSeparators(const QString& mask) {
    for (const QChar m : mask) {
        if (clsMascara::isSeparator(m)) {
            return true;
        }
    }
    return false;
}

// Mask character at 1-based position p; a null character beyond the end.
QChar maskAt(const QString& mask, int p) {
    return (p >= 1 && p <= mask.size()) ? mask.at(p - 1) : QChar();
}

} // namespace

bool isMaskNumericType(int fieldType) {
    // Types 2 to 7 count as numeric: under '9' they also accept signs and the decimal separator,
    // and Mascara gives them a decimal count.
    return fieldType >= 2 && fieldType <= 7;
}

bool clsMascara::isSeparator(QChar c) {
    return !c.isNull() && kSeparators.contains(c);
}

clsMascara::clsMascara() : m_decimal(state().decimalSeparator) {
    Inicializa();
}

void clsMascara::Inicializa() {
    m_entries.clear();
    m_current = -1;
    m_highest = -1;
    m_beeped = false;
}

void clsMascara::Mascara(int index, const QString& pattern, int fieldType) {
    if (index < 0) {
        return;
    }
    if (index >= m_entries.size()) {
        // Entries are addressed by input index; any gaps left by the resize hold default entries.
        m_entries.resize(index + 1);
    }
    m_highest = std::max(m_highest, index);
    Entry e;
    e.fieldType = fieldType;

    // Leading codes "@x", possibly separated by blanks.
    QString rest = pattern;
    bool anyCode = false;
    // Example: "@! @A99.99" takes "@!", then skips the blank and takes "@A", leaving "99.99".
    // Blanks are skipped only after a first code, and any other "@x" is consumed with no effect.
    for (;;) {
        int i = 0;
        if (anyCode) {
            while (i < rest.size() && rest.at(i) == u' ') {
                ++i;
            }
        }
        if (i + 1 < rest.size() && rest.at(i) == u'@') {
            const QChar code = rest.at(i + 1);
            if (code == u'!') {
                e.upper = true;
            } else if (code.toUpper() == u'A') {
                e.letters = true;
            }
            rest = rest.mid(i + 2);
            anyCode = true;
            continue;
        }
        if (anyCode) {
            rest = rest.mid(i);
        }
        break;
    }

    const int dec = rest.indexOf(m_decimal);
    // Example with separator '.': "999.99" gives a decimal count of 2 and the mask "999999". Only
    // the first separator counts, and non-numeric types keep the pattern as typed.
    if (isMaskNumericType(fieldType) && dec >= 0) {
        e.decimals = static_cast<int>(rest.size() - dec - 1);
        e.mask = QString(rest.size(), u'9');
    } else {
        e.decimals = 0;
        e.mask = rest;
    }
    m_entries[index] = e;
}

const clsMascara::Entry* clsMascara::entry(int index) const {
    if (index < 0 || index >= m_entries.size()) {
        return nullptr;
    }
    return &m_entries.at(index);
}

QString clsMascara::mask(int index) const {
    const Entry* e = entry(index);
    return e ? e->mask : QString();
}
int clsMascara::fieldType(int index) const {
    const Entry* e = entry(index);
    return e ? e->fieldType : 0;
}
bool clsMascara::upperCase(int index) const {
    const Entry* e = entry(index);
    return e && e->upper;
}
bool clsMascara::lettersOnly(int index) const {
    const Entry* e = entry(index);
    return e && e->letters;
}
int clsMascara::decimals(int index) const {
    const Entry* e = entry(index);
    return e ? e->decimals : 0;
}

void clsMascara::Controle(int index, MaskInput& input) {
    m_current = index;
    input.selStart = 0;
    input.selLength = static_cast<int>(input.text.size());
    // The whole text is selected, so the first key typed replaces it.
    input.caret = input.selLength;
}

bool clsMascara::accepts(const Entry& e, QChar m, QChar c) const {
    const bool numeric = isMaskNumericType(e.fieldType);
    if (m.isNull()) {
        return true; // beyond the mask: anything
    }
    switch (m.unicode()) {
    case u'9':
        return c.isDigit() ||
               (numeric && (c == u'+' || c == u'-' || (e.decimals > 0 && c == m_decimal)));
    case u'#':
        // '#' takes a blank only in non-numeric fields. Any other mask character, separators
        // included, refuses every key.
        return c.isDigit() || (!numeric && c == u' ');
    case u'A':
        return isMaskLetter(c) || c == u' ';
    case u'N':
        return isMaskLetter(c) || c == u' ' || c.isDigit();
    case u'!':
        return true;
    default:
        return false;
    }
}

int clsMascara::AscTecla(MaskInput& input, int key) {
    m_beeped = false;
    if (key == keys::Enter || key == keys::Escape) {
        // Every other key is consumed (0 is returned) even when the mask refuses it; only Enter
        // and Escape go back to the caller.
        return key;
    }
    return edit(input, key, false);
}

int clsMascara::CodTecla(MaskInput& input, int keyCode, FocusMove* move) {
    m_beeped = false;
    if (move) {
        *move = FocusMove::None;
    }
    // Delete edits forward at the caret, and Up/Down in single-line inputs become focus moves. Any
    // other code is returned to the caller unhandled.
    if (keyCode == keys::Delete) {
        edit(input, keys::Delete, true);
        return 0;
    }
    if (!input.multiLine && (keyCode == keys::Up || keyCode == keys::Down)) {
        if (move) {
            *move = keyCode == keys::Up ? FocusMove::Previous : FocusMove::Next;
        }
        return 0;
    }
    return keyCode;
}

int clsMascara::edit(MaskInput& input, int key, bool deleteAtCaret) {
    // With no entry at m_current, this empty default is used, so no mask applies and only the
    // length limit holds.
    static const Entry kNone;
    const Entry* found = entry(m_current);
    Entry e = found ? *found : kNone;
    const int limit = input.maxLength > 0 ? input.maxLength : kNoLimit;
    if (e.letters) {
        // Letters-only fills the whole limit with 'A', so digits are refused at every position.
        e.mask = QString(limit, u'A');
    }
    const bool allNines = allOf(e.mask, u'9');
    const bool allHashes = allOf(e.mask, u'#');
    const bool numeric = isMaskNumericType(e.fieldType);

    QChar c = deleteAtCaret ? QChar() : QChar(static_cast<char16_t>(key));
    // In all-'9' or all-'#' masks with decimals, a typed '.' becomes the program's separator, so
    // '.' works even when the separator is ','.
    if (!deleteAtCaret && c == u'.' && e.decimals > 0 && (allNines || allHashes)) {
        c = m_decimal;
    }
    const bool backspace = !deleteAtCaret && key == keys::Backspace;

    // A decimal separator where one is already typed is refused before anything
    // changes (the selection it would replace included).
    if (!deleteAtCaret && !backspace && numeric && c == m_decimal) {
        QString rest = input.text;
        if (input.selLength > 0) {
            rest.remove(input.selStart, input.selLength);
        }
        if (rest.contains(m_decimal)) {
            m_beeped = true;
            return 0;
        }
    }

    QString t = input.text;
    // p is the 1-based insertion position in t, matching maskAt's numbering.
    int p = input.caret + 1;
    bool removedSelection = false;
    if (input.selLength > 0) {
        const int start = std::clamp(input.selStart, 0, static_cast<int>(t.size()));
        t.remove(start, input.selLength);
        p = start + 1;
        removedSelection = true;
    }
    p = std::clamp(p, 1, static_cast<int>(t.size()) + 1);

    const bool separators = hasSeparators(e.mask);
    if (separators) {
        // Separators after the caret are taken out and put back afterwards, so
        // the typed characters shift over them.
        QString kept = t.left(p - 1);
        // Example: mask "99/99" with text "12/34", and '5' typed at the start. This loop leaves
        // "1234", the insertion gives "51234", and the reinsertion below gives "52/1234", which a
        // maxLength of 5 cuts to "52/12".
        for (int i = p; i <= t.size(); ++i) {
            if (!isSeparator(maskAt(e.mask, i))) {
                kept.append(t.at(i - 1));
            }
        }
        t = kept;
    }

    if (backspace || deleteAtCaret) {
        // When a selection was removed, Backspace and Delete delete only that selection.
        if (!removedSelection) {
            if (backspace && p > 1) {
                t.remove(p - 2, 1);
                --p;
            } else if (deleteAtCaret && p <= t.size()) {
                t.remove(p - 1, 1);
            }
        }
    } else if (p <= limit) {
        // When the caret sits on a separator position, the separator is written first and the
        // character goes after it.
        if (isSeparator(maskAt(e.mask, p))) {
            t.insert(p - 1, maskAt(e.mask, p));
            ++p;
        }
        const QChar m = maskAt(e.mask, p);
        if (accepts(e, m, c)) {
            QChar put = c;
            // '!' always uppercases. The "@!" code uppercases only under 'A' or 'N', or beyond the
            // mask.
            if (m == u'!' || ((m.isNull() || m == u'A' || m == u'N') && e.upper)) {
                put = c.toUpper();
            }
            t.insert(p - 1, put);
            ++p;
        }
    }

    // Only separators from the caret on are put back; the ones before it were never taken out.
    if (separators) {
        for (int i = p; i <= t.size(); ++i) {
            const QChar m = maskAt(e.mask, i);
            if (isSeparator(m) && t.at(i - 1) != m) {
                t.insert(i - 1, m);
            }
        }
    }
    if (t.size() > limit) {
        t.truncate(limit);
    }

    if (e.decimals > 0 && (allNines || allHashes)) {
        const int sep = static_cast<int>(t.indexOf(m_decimal));
        const int whole = static_cast<int>(e.mask.size()) - e.decimals - 1;
        if (sep < 0) {
            // Example: "999.99" gives mask "999999", so whole is 3. Typing "123" becomes "123."
            // with the caret after the separator. Backspace is exempt so that the separator can be
            // erased.
            if (!backspace && whole >= 0 && t.size() >= whole) {
                t = t.left(whole) + m_decimal;
                ++p;
            }
        } else if (t.size() - sep - 1 > e.decimals) {
            t.truncate(sep + 1 + e.decimals);
        }
    }

    input.text = t;
    input.caret = std::clamp(p - 1, 0, static_cast<int>(t.size()));
    input.selStart = input.caret;
    input.selLength = 0;
    return 0;
}

void clsMascara::AjustaMascara(int index, MaskInput& input) const {
    const Entry* e = entry(index);
    if (!e) {
        return;
    }
    // Type 10 with an all-'9' mask is left-padded with zeros to the mask length ("42" under
    // "99999" becomes "00042"); with an all-'#' mask it is padded with blanks.
    if (e->fieldType == 10 && allOf(e->mask, u'9')) {
        if (input.text.size() < e->mask.size()) {
            input.text = input.text.rightJustified(e->mask.size(), u'0');
        }
    } else if (e->fieldType == 10 && allOf(e->mask, u'#')) {
        if (input.text.size() < e->mask.size()) {
            input.text = input.text.rightJustified(e->mask.size(), u' ');
        }
    } else if (e->fieldType >= 3 && e->fieldType <= 7 && !e->mask.isEmpty() &&
               input.text.trimmed().isEmpty()) {
        input.text = QStringLiteral("0");
    }
    input.caret = std::min(input.caret, static_cast<int>(input.text.size()));
    input.selStart = std::min(input.selStart, static_cast<int>(input.text.size()));
    input.selLength = 0;
}

} // namespace qv::records

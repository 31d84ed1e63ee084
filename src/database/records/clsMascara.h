#pragma once

#include <QChar>
#include <QString>
#include <QVector>

namespace qv::records {

// What a masked text input looks like to the mask: its text, caret and
// selection (0-based), maximum length and whether it has several lines. The
// widget copies its state in, calls the mask and copies the result back.
struct MaskInput {
    QString text;
    int caret = 0;
    int selStart = 0;
    int selLength = 0;
    int maxLength = 0; // 0: none (32000 is used)
    bool multiLine = false;
};

// Keys the filters know besides printable characters.
namespace keys {
inline constexpr int Backspace = 8;
inline constexpr int Enter = 13;
inline constexpr int Escape = 27;
// Key codes of the key-down filter.
inline constexpr int Delete = 46;
inline constexpr int Up = 38;
inline constexpr int Down = 40;
} // namespace keys

// The typing masks of a window's array of inputs `EdBox`: which character may
// stand at each position, the separators inserted by themselves, upper case,
// signs and decimals of numbers, and the filling applied when an input is left.
class clsMascara {
public:
    // Where the key-down filter sends the focus.
    enum class FocusMove { None, Previous, Next };

    clsMascara();

    // Empties all masks; no input has the focus.
    void Inicializa();
    // Declares the mask of input `index`: leading "@x" codes ("@!" upper case,
    // "@A" letters only), then the mask characters. A numeric field whose
    // pattern holds the decimal separator gets decimals and an all-"9" mask.
    void Mascara(int index, const QString& pattern, int fieldType);
    // Entering input `index`: it becomes the current input, its text selected.
    void Controle(int index, MaskInput& input);
    // Filter of a typed character (Unicode code, or Backspace/Enter/Escape) in
    // the current input. Returns the key to pass on, 0 when it was handled.
    int AscTecla(MaskInput& input, int key);
    // Filter of a pressed key: Delete deletes at the caret; up and down move the
    // focus in single-line inputs. Returns the key code to pass on, 0 when handled.
    int CodTecla(MaskInput& input, int keyCode, FocusMove* move = nullptr);
    // Leaving input `index`: numbers of text fields are filled, empty numbers
    // become "0".
    void AjustaMascara(int index, MaskInput& input) const;
    // Index of the current input (-1 before any).
    int NControle() const { return m_current; }
    // Highest index declared (-1 at first).
    int highestIndex() const { return m_highest; }

    // The system's decimal separator: start-up's, taken when the object is made.
    void setDecimalSeparator(QChar c) { m_decimal = c; }
    QChar decimalSeparator() const { return m_decimal; }

    // Declared properties of an input, for windows and tests.
    QString mask(int index) const;
    int fieldType(int index) const;
    bool upperCase(int index) const;
    bool lettersOnly(int index) const;
    int decimals(int index) const;

    // True when the last filtered key was refused with a beep.
    bool beeped() const { return m_beeped; }

    static bool isSeparator(QChar c);

private:
    struct Entry {
        QString mask;
        int fieldType = 0;
        bool upper = false;
        bool letters = false;
        int decimals = 0;
    };

    const Entry* entry(int index) const;
    int edit(MaskInput& input, int key, bool deleteAtCaret);
    bool accepts(const Entry& e, QChar m, QChar c) const;

    QVector<Entry> m_entries;
    int m_current = -1;
    int m_highest = -1;
    QChar m_decimal;
    bool m_beeped = false;
};

// True for engine type codes 2 to 7 (the numeric types).
bool isMaskNumericType(int fieldType);

} // namespace qv::records

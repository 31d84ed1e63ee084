/*
 * Tests clsMascara directly on MaskInput values, with no widget. Mascara declares a pattern and
 * field type for an index, Controle makes an index current, AscTecla and CodTecla edit the input
 * and return 0 when they consume a key, and AjustaMascara applies the rule for leaving an input.
 * Each typing test calls Controle before any key. A table of typing cases covers separators,
 * decimals, signs, letters, selections, Backspace and Delete, while separate tests cover
 * passed-through keys, beeps, the locale decimal separator, declaration parsing, focus moves and
 * the leave rule.
 */
#include "core/ProgramState.h"
#include "database/records/clsMascara.h"

#include <gtest/gtest.h>

using qv::records::clsMascara;
using qv::records::MaskInput;
namespace keys = qv::records::keys;

namespace {

// Field type codes handed to Mascara; the tests below treat 10 as text, 3 as an integer and 7 as a
// number with decimals.
constexpr int kText = 10;
constexpr int kInteger = 3;
constexpr int kDouble = 7;

// One typing scenario: a declared mask, the input's starting state and the
// keys typed. In `keys`, '\b' is Backspace and '\x7f' the Delete key.
struct TypingCase {
    const char* name;
    const char* pattern;
    int fieldType;
    // A value of 0 leaves the length unlimited in the cases below.
    int maxLength;
    const char* start;
    int caret;
    // Used only when selLength is above zero; otherwise the selection starts at the caret.
    int selStart;
    int selLength;
    const char* keys;
    const char* expected;
    // A negative value skips the caret check.
    int expectedCaret;
};

// Applies the keys of a case to a fresh MaskInput. Each key must be consumed, which the methods
// report by returning 0; Delete goes through CodTecla as a key code, and every other character,
// Backspace included, goes through AscTecla.
MaskInput type(clsMascara& m, const TypingCase& c) {
    MaskInput in;
    in.text = QString::fromUtf8(c.start);
    in.caret = c.caret;
    in.selStart = c.selLength > 0 ? c.selStart : c.caret;
    in.selLength = c.selLength;
    in.maxLength = c.maxLength;
    for (const QChar k : QString::fromUtf8(c.keys)) {
        if (k == u'\x7f') {
            EXPECT_EQ(m.CodTecla(in, keys::Delete), 0);
        } else {
            EXPECT_EQ(m.AscTecla(in, k.unicode()), 0) << "key " << int(k.unicode());
        }
    }
    return in;
}

class MaskTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(MaskTyping, GivesTextAndCaret) {
    const TypingCase& c = GetParam();
    clsMascara m;
    m.Mascara(0, QString::fromUtf8(c.pattern), c.fieldType);
    MaskInput dummy;
    // Makes input 0 current before typing. A throwaway input is passed because Controle selects
    // all the text of the input it is given, which would replace the case's caret and selection.
    m.Controle(0, dummy);
    const MaskInput in = type(m, c);
    EXPECT_EQ(in.text, QString::fromUtf8(c.expected));
    if (c.expectedCaret >= 0) {
        EXPECT_EQ(in.caret, c.expectedCaret);
    }
}

// Worked case date_insert_middle: the digits 01012024 get a 1 at digit position 2, giving
// 011012024; the ninth digit is cut, and 01101202 is laid out as 01/10/1202 with the caret at 4,
// after the inserted digit. In backspace_middle_keeps_separators the 0 before the caret goes, so
// 1022024 is laid out as 10/22/024. In other_mask_char_accepts_nothing the first position X takes
// neither key, so nothing is typed.
const TypingCase kTyping[] = {
    // Separators are inserted by themselves.
    {"date_digits_only", "99/99/9999", kText, 10, "", 0, 0, 0, "01012024", "01/01/2024", 10},
    {"time", "99:99:99", kText, 8, "", 0, 0, 0, "123456", "12:34:56", 8},
    {"cnpj", "99.999.999/9999-99", kText, 18, "", 0, 0, 0, "12345678000199", "12.345.678/0001-99",
     18},
    // The separator is placed before the refused letter is tested.
    {"date_letters_refused", "99/99/9999", kText, 10, "", 0, 0, 0, "0a1b", "01/", 3},
    {"date_typed_separator_ignored", "99/99/9999", kText, 10, "", 0, 0, 0, "01/", "01/", 3},
    {"date_full_stops_at_max", "99/99/9999", kText, 10, "", 0, 0, 0, "0101202499", "01/01/2024",
     10},
    // Typing in the middle shifts the digits over the separators.
    {"date_insert_middle", "99/99/9999", kText, 10, "01/01/2024", 3, 0, 0, "1", "01/10/1202", 4},
    // Typing over a selection replaces it.
    {"date_over_selection", "99/99/9999", kText, 10, "01/01/2024", 0, 0, 10, "31", "31", 2},
    {"text_over_partial_selection", "", kText, 0, "abcdef", 0, 1, 3, "x", "axef", 2},
    // Decimals: the separator comes by itself, a second one beeps, "." is ",".
    {"decimal_auto_comma", "999,9", kDouble, 0, "", 0, 0, 0, "123", "123,", 4},
    {"decimal_complete", "999,9", kDouble, 0, "", 0, 0, 0, "1234", "123,4", 5},
    {"decimal_second_comma_refused", "999,9", kDouble, 0, "", 0, 0, 0, "12,,", "12,", 3},
    {"decimal_full_stop_is_comma", "999,9", kDouble, 0, "", 0, 0, 0, "1.5", "1,5", 3},
    {"decimal_digits_cut", "99,9", kDouble, 0, "1,2", 3, 0, 0, "3", "1,2", 3},
    // Signs: accepted at "9" positions of numbers only.
    {"numeric_signs", "999", kInteger, 0, "", 0, 0, 0, "-+1", "-+1", 3},
    {"text_signs_refused", "999", kText, 0, "", 0, 0, 0, "-+1", "1", 1},
    {"hash_blank_in_text", "###", kText, 0, "", 0, 0, 0, " 1x", " 1", 2},
    {"hash_blank_in_number", "###", kInteger, 0, "", 0, 0, 0, " 1", "1", 1},
    // Letters: "A" letters and blank, "N" also digits, accented Latin-1 letters.
    {"letters", "AAAA", kText, 0, "", 0, 0, 0, "a1 B", "a B", 3},
    {"letters_or_digits", "NNN", kText, 0, "", 0, 0, 0, "a1-", "a1", 2},
    {"accented_letter", "AA", kText, 0, "", 0, 0, 0, "\xc3\xa9\xc3\x81", "\xc3\xa9\xc3\x81", 2},
    {"bang_upper", "!!", kText, 0, "", 0, 0, 0, "a-", "A-", 2},
    {"other_mask_char_accepts_nothing", "X9", kText, 0, "", 0, 0, 0, "a1", "", 0},
    // Beyond the mask anything goes; "@!" upper-cases.
    {"empty_mask_anything", "", kText, 0, "", 0, 0, 0, "a'|", "a'|", 3},
    {"upper_code_alone", "@!", kText, 0, "", 0, 0, 0, "qv7200r", "QV7200R", 7},
    {"upper_code_letters", "@! AAA", kText, 0, "", 0, 0, 0, "ab1c", "ABC", 3},
    {"letters_only_code", "@A", kText, 5, "", 0, 0, 0, "a1b c", "ab c", 4},
    {"max_length_respected", "", kText, 3, "", 0, 0, 0, "abcd", "abc", 3},
    // Backspace and Delete.
    {"backspace_at_start", "99/99/9999", kText, 10, "01/01", 0, 0, 0, "\b", "01/01", 0},
    {"backspace_end", "99/99/9999", kText, 10, "01/01", 5, 0, 0, "\b", "01/0", 4},
    {"backspace_middle_keeps_separators", "99/99/9999", kText, 10, "01/02/2024", 1, 0, 0, "\b",
     "10/22/024", 0},
    {"backspace_selection_only", "", kText, 0, "abcd", 2, 1, 2, "\b", "ad", 1},
    {"delete_at_caret", "", kText, 0, "abcd", 1, 0, 0, "\x7f", "acd", 1},
    {"delete_at_end", "", kText, 0, "abcd", 4, 0, 0, "\x7f", "abcd", 4},
    {"delete_in_date", "99/99/9999", kText, 10, "01/02/2024", 0, 0, 0, "\x7f", "10/22/024", 0},
};

// Names each instance after its case, so a failure shows which scenario broke.
INSTANTIATE_TEST_SUITE_P(Keystrokes, MaskTyping, ::testing::ValuesIn(kTyping),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mascara, EnterAndEscapePassUnchanged) {
    clsMascara m;
    m.Mascara(0, QStringLiteral("999"), kInteger);
    MaskInput in;
    m.Controle(0, in);
    in.text = QStringLiteral("12");
    in.caret = 2;
    // Keys the mask does not handle come back as the return value instead of 0 and leave the text
    // untouched.
    EXPECT_EQ(m.AscTecla(in, keys::Enter), keys::Enter);
    EXPECT_EQ(m.AscTecla(in, keys::Escape), keys::Escape);
    EXPECT_EQ(in.text, QStringLiteral("12"));
}

TEST(Mascara, SecondDecimalSeparatorBeeps) {
    clsMascara m;
    m.Mascara(0, QStringLiteral("999,9"), kDouble);
    MaskInput in;
    m.Controle(0, in);
    m.AscTecla(in, u'1');
    m.AscTecla(in, u',');
    // The first comma is accepted without a beep; the second is refused, beeps, and leaves the
    // text at 1 and the comma.
    EXPECT_FALSE(m.beeped());
    m.AscTecla(in, u',');
    EXPECT_TRUE(m.beeped());
    EXPECT_EQ(in.text, QStringLiteral("1,"));
}

// A mask takes the decimal separator start-up worked out from the locale, not
// a fixed comma.
TEST(Mascara, NumbersUseTheSeparatorStartUpWorkedOut) {
    // The separator lives in process-wide state, so it is saved here and put back after both
    // passes.
    const QChar saved = qv::state().decimalSeparator;
    for (const QChar sep : {QChar(u','), QChar(u'.')}) {
        SCOPED_TRACE(std::string(1, char(sep.unicode())));
        qv::state().decimalSeparator = sep;
        const QChar other = sep == u',' ? QChar(u'.') : QChar(u',');
        clsMascara m;
        m.Mascara(0, QStringLiteral("999") + sep + u'9', kDouble);
        // The separator is taken out of a numeric mask, leaving five digit positions and one
        // decimal.
        EXPECT_EQ(m.mask(0), QStringLiteral("99999"));
        EXPECT_EQ(m.decimals(0), 1);
        // The other character is no separator of this system.
        m.Mascara(1, QStringLiteral("999") + other + u'9', kDouble);
        // This character is not the system's separator, so no decimals are counted.
        EXPECT_EQ(m.decimals(1), 0);

        MaskInput in;
        m.Controle(0, in);
        for (const char16_t k : u"123") {
            m.AscTecla(in, k);
        }
        // After three integer digits the separator is added by itself.
        EXPECT_EQ(in.text, QStringLiteral("123") + sep);
        m.AscTecla(in, u'4');
        EXPECT_EQ(in.text, QStringLiteral("123") + sep + u'4');

        // A typed full stop stands for the separator; a second one beeps.
        MaskInput again;
        m.Controle(0, again);
        m.AscTecla(again, u'7');
        m.AscTecla(again, u'.');
        EXPECT_EQ(again.text, QStringLiteral("7") + sep);
        EXPECT_FALSE(m.beeped());
        // Typing the real separator now makes a second one, which beeps and is refused.
        m.AscTecla(again, sep.unicode());
        EXPECT_TRUE(m.beeped());
        EXPECT_EQ(again.text, QStringLiteral("7") + sep);
    }
    qv::state().decimalSeparator = saved;
}

TEST(Mascara, DeclarationReadsCodesAndDecimals) {
    clsMascara m;
    // Before any declaration there is no current input and no declared index.
    EXPECT_EQ(m.NControle(), -1);
    EXPECT_EQ(m.highestIndex(), -1);
    m.Mascara(3, QStringLiteral("@! @A"), kText);
    m.Mascara(1, QStringLiteral("99,99"), kDouble);
    m.Mascara(2, QStringLiteral("99,99"), kText);
    m.Mascara(0, QStringLiteral("@Z999"), kInteger);
    // Indices can be declared in any order; the highest declared counts.
    EXPECT_EQ(m.highestIndex(), 3);
    EXPECT_TRUE(m.upperCase(3));
    EXPECT_TRUE(m.lettersOnly(3));
    // The codes @! and @A set upper case and letters only; after the codes and the space no mask
    // is left.
    EXPECT_EQ(m.mask(3), QString());
    // A number's decimal separator is taken out and the digits after it counted: 99,99 gives 99999
    // and 2.
    EXPECT_EQ(m.mask(1), QStringLiteral("99999"));
    EXPECT_EQ(m.decimals(1), 2);
    EXPECT_EQ(m.mask(2), QStringLiteral("99,99")); // text fields keep the pattern
    EXPECT_EQ(m.decimals(2), 0);
    EXPECT_EQ(m.mask(0), QStringLiteral("999")); // unknown code ignored
    EXPECT_FALSE(m.upperCase(0));
    // A later declaration clears the flags whose codes are absent.
    m.Mascara(3, QStringLiteral("AAA"), kText);
    EXPECT_FALSE(m.upperCase(3));
    EXPECT_FALSE(m.lettersOnly(3));
    // Inicializa forgets every declaration.
    m.Inicializa();
    EXPECT_EQ(m.highestIndex(), -1);
    EXPECT_EQ(m.mask(1), QString());
}

TEST(Mascara, EnteringSelectsEverything) {
    clsMascara m;
    MaskInput in;
    in.text = QStringLiteral("QV7200R");
    in.caret = 2;
    m.Controle(4, in);
    // Controle makes 4 the current input and selects all 7 characters, whatever the caret was.
    EXPECT_EQ(m.NControle(), 4);
    EXPECT_EQ(in.selStart, 0);
    EXPECT_EQ(in.selLength, 7);
}

TEST(Mascara, UpDownMoveFocusInSingleLineOnly) {
    clsMascara m;
    MaskInput in;
    clsMascara::FocusMove move = clsMascara::FocusMove::None;
    // In a single-line input Up and Down are consumed and reported as a focus move to the previous
    // or next input.
    EXPECT_EQ(m.CodTecla(in, keys::Up, &move), 0);
    EXPECT_EQ(move, clsMascara::FocusMove::Previous);
    EXPECT_EQ(m.CodTecla(in, keys::Down, &move), 0);
    EXPECT_EQ(move, clsMascara::FocusMove::Next);
    in.multiLine = true;
    // A multi-line input keeps Down for itself: the key comes back and move is reset to None.
    EXPECT_EQ(m.CodTecla(in, keys::Down, &move), keys::Down);
    EXPECT_EQ(move, clsMascara::FocusMove::None);
    // Other key codes come back unchanged.
    EXPECT_EQ(m.CodTecla(in, 65, &move), 65);
}

struct LeaveCase {
    const char* pattern;
    int fieldType;
    const char* text;
    const char* expected;
};

TEST(Mascara, LeaveRule) {
    // Text masks of 9 or # pad on the left to the mask's length with zeros or blanks, empty text
    // included; integers and doubles turn empty or blank text into 0 and are not padded; longer
    // text stays as is; empty text stays empty with no mask, with only codes, with a date pattern
    // and for field type 2.
    const LeaveCase cases[] = {
        {"9999", kText, "12", "0012"}, {"####", kText, "12", "  12"},
        {"9999", kText, "", "0000"},   {"9999", kText, "123456", "123456"},
        {"999", kInteger, "", "0"},    {"999", kInteger, "  ", "0"},
        {"999,9", kDouble, "", "0"},   {"9999", kInteger, "12", "12"},
        {"", kInteger, "", ""},        {"@!", kText, "", ""},
        {"99/99/9999", kText, "", ""}, {"999", 2, "", ""}, // byte fields keep empty
    };
    for (const LeaveCase& c : cases) {
        clsMascara m;
        m.Mascara(0, QString::fromUtf8(c.pattern), c.fieldType);
        MaskInput in;
        in.text = QString::fromUtf8(c.text);
        // Applies the rule an input gets when it is left.
        m.AjustaMascara(0, in);
        EXPECT_EQ(in.text, QString::fromUtf8(c.expected)) << c.pattern << " / " << c.text;
    }
}

} // namespace

/*
 * Turns a bank count and a sequence choice into one value per bank. sequencePatterns returns fixed
 * digit patterns for 2 to 5 banks and builds those for 6 to 16 banks from the six-bank list.
 * sequenceValues picks one pattern by its 1-based index and multiplies bank 1's value by each
 * digit, capping each result at kBankValueMax.
 */
#include "programming/BankSequences.h"

#include <algorithm>

namespace qv::programming {

namespace {

// Upper bound of any computed bank value: with bank 1 at 100, digit 4 gives min(251, 400) = 251.
constexpr int kBankValueMax = 251;

QStringList sixBankPatterns() {
    return {QStringLiteral("111111"), QStringLiteral("111112"), QStringLiteral("111122"),
            QStringLiteral("111222"), QStringLiteral("112222"), QStringLiteral("122222"),
            QStringLiteral("122224"), QStringLiteral("122244"), QStringLiteral("122444"),
            QStringLiteral("124444"), QStringLiteral("124448"), QStringLiteral("124488"),
            QStringLiteral("124888"), QStringLiteral("112233"), QStringLiteral("122233"),
            QStringLiteral("122333"), QStringLiteral("122334"), QStringLiteral("123344"),
            QStringLiteral("123444"), QStringLiteral("123445"), QStringLiteral("123455"),
            QStringLiteral("123456")};
}

} // namespace

QStringList sequencePatterns(int bankCount) {
    switch (bankCount) {
    case 2:
        return {QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
                QStringLiteral("14")};
    case 3:
        return {QStringLiteral("111"), QStringLiteral("112"), QStringLiteral("122"),
                QStringLiteral("124"), QStringLiteral("144"), QStringLiteral("148"),
                QStringLiteral("123"), QStringLiteral("135")};
    case 4:
        return {QStringLiteral("1111"), QStringLiteral("1112"), QStringLiteral("1122"),
                QStringLiteral("1222"), QStringLiteral("1224"), QStringLiteral("1244"),
                QStringLiteral("1248"), QStringLiteral("1223"), QStringLiteral("1233"),
                QStringLiteral("1234")};
    case 5:
        return {QStringLiteral("11111"), QStringLiteral("11112"), QStringLiteral("11122"),
                QStringLiteral("11222"), QStringLiteral("12222"), QStringLiteral("12224"),
                QStringLiteral("12244"), QStringLiteral("12444"), QStringLiteral("12448"),
                QStringLiteral("12488"), QStringLiteral("11223"), QStringLiteral("12223"),
                QStringLiteral("12233"), QStringLiteral("12334"), QStringLiteral("12344"),
                QStringLiteral("12345")};
    default:
        break;
    }
    // Only counts 6..16 get patterns here; 0, 1, negative counts and counts above 16 give an empty
    // list, which makes sequenceValues reject every index.
    if (bankCount < 6 || bankCount > 16) {
        return {};
    }
    QStringList patterns = sixBankPatterns();
    // Each bank beyond six repeats the last digit of every pattern: for 8 banks, "123456" becomes
    // "12345666" and "111112" becomes "11111222".
    for (int n = 7; n <= bankCount; ++n) {
        for (QString& p : patterns) {
            p += p.back();
        }
    }
    return patterns;
}

QList<int> sequenceValues(int bankCount, int sequenceIndex, int bank1Value) {
    const QStringList patterns = sequencePatterns(bankCount);
    if (sequenceIndex < 1 || sequenceIndex > patterns.size()) {
        return {};
    }
    QList<int> values;
    // Pattern digits are bank multiples in bank order: bankCount 3, index 4 ("124") and bank 1 at
    // 30 give 30, 60, 120.
    for (const QChar digit : patterns.at(sequenceIndex - 1)) {
        values << std::min(kBankValueMax, digit.digitValue() * bank1Value);
    }
    return values;
}

} // namespace qv::programming

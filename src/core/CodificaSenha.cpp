#include "core/CodificaSenha.h"

namespace qv {

namespace {
constexpr int kWidth = 25;
// Upper-case key letters make a padding blank encode to a lower-case letter, so
// trimming the stored form never cuts off part of an upper-case password.
constexpr char kKey[] = "TNRXQ";
constexpr int kKeyLength = 5;
constexpr int kFirst = 32; // printable ASCII: 32 .. 126
constexpr int kCount = 95;

QChar mapChar(QChar c, int position) {
    const int code = c.unicode();
    if (code < kFirst || code >= kFirst + kCount) {
        return c; // outside printable ASCII: kept as is (still an involution)
    }
    const int k = kKey[position % kKeyLength];
    // x -> (k - x) mod 95 is its own inverse and stays inside the printable range.
    const int mapped = ((k - (code - kFirst)) % kCount + kCount) % kCount;
    return QChar(kFirst + mapped);
}
} // namespace

QString CodificaSenha(const QString& text) {
    QString padded = text.left(kWidth);
    padded = padded.leftJustified(kWidth, u' ');
    for (int i = 0; i < kWidth; ++i) {
        padded[i] = mapChar(padded.at(i), i);
    }
    return padded.trimmed();
}

QString emptyPasswordForm() {
    return CodificaSenha(QString());
}

} // namespace qv

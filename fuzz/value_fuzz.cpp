// Value routines applied to instrument data.
#include "FuzzInput.h"

#include "comm/modRots.h"

#include <cstdlib>
#include <cstring>

// The first byte is the base, and the next eight fill a double bit for bit, so any double,
// including NaN and the infinities, reaches the routines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int base = in.byte();
    double number = 0;
    QByteArray raw;
    for (int i = 0; i < 8; ++i) {
        raw.append(static_cast<char>(in.byte()));
    }
    std::memcpy(&number, raw.constData(), sizeof number);
    const QByteArray bytes = in.rest();

    const qint64 v = qv::GeraValorLong(bytes);
    // The value must lie within the unsigned 32-bit range, 0 to 0xFFFFFFFF.
    if (v < 0 || v > 0xFFFFFFFFLL) {
        std::abort();
    }
    qv::ConvHLinha(bytes);
    qv::ListaCodigos(bytes);
    const QString text = QString::fromLatin1(bytes);
    qv::ConvertBaseNToDec(text, base);
    qv::ConvertDecToBaseN(number, base);
    // base % 9 keeps the second argument within 0..8.
    qv::Hexa(v, base % 9);
    qv::BitsByte(base);
    qv::ValorSimples(QVariant(text));
    qv::Trunca2(number);
    qv::Trunca3(number);
    qv::FormataFP(number);
    qv::NomeValido(text);
    qv::CompletaDir(text, base, u'.');
    qv::DataHora(QDate(2024, 1, 1), text);
    QList<int> samples;
    // Each pair of bytes gives one sample of first*16+second, so 0x02 and 0x05 give 37; at most
    // 300 samples are taken.
    for (qsizetype i = 0; i + 1 < bytes.size() && samples.size() < 300; i += 2) {
        samples.append(static_cast<uint8_t>(bytes.at(i)) * 16 +
                       static_cast<uint8_t>(bytes.at(i + 1)));
    }
    QList<float> harmonics;
    qv::GeraCH(samples, harmonics);
    // The harmonic list must come back with at least 49 entries whatever the samples, including
    // when there are none.
    if (harmonics.size() < 49) {
        std::abort();
    }
    return 0;
}

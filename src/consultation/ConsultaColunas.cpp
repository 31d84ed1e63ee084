#include "consultation/ConsultaColunas.h"

#include <QStringList>

namespace qv::consultation {

namespace {

// The harmonic orders of the grid: the total, then the odd orders 1 to 49.
QStringList ordens() {
    QStringList out{QStringLiteral("T")};
    for (int h = 1; h <= 49; h += 2) {
        out << QString::number(h);
    }
    return out;
}

// The model as the rules name it: the reference's first 7 characters, blank
// padded, so that a 6-character reference matches its padded name.
QString chaveModelo(const QString& ref) {
    return ref.leftJustified(7, QLatin1Char(' '), true);
}

bool umDe(const QString& modelo, std::initializer_list<const char*> nomes) {
    for (const char* n : nomes) {
        if (modelo == QLatin1String(n)) {
            return true;
        }
    }
    return false;
}

// Native models that record neither occurrences nor frequency, and the wider
// list of those without frequency; the same lists limit their harmonics.
bool semOcorrencia(const Modelo& m) {
    return m.nativo && umDe(chaveModelo(m.ref), {"QV3100C", "QV3200C", "QV3300C", "QV7100R"});
}
bool semFrequencia(const Modelo& m) {
    return m.nativo && umDe(chaveModelo(m.ref), {"QV3100C", "QV3200C", "QV3300C", "QV7100R",
                                                 "QV7200R", "KPX720 ", "QV7300R"});
}
bool semTensaoHarmonica(const Modelo& m) {
    return m.nativo && umDe(chaveModelo(m.ref), {"QV3300C", "QV7200R", "KPX720 "});
}

} // namespace

QList<Coluna> colunas(Tabela tabela) {
    if (tabela == Tabela::Medidas) {
        return {{QStringLiteral("Data"), 1860, 0, QStringLiteral("dd/MM/yy hh:mm:ss")},
                {QStringLiteral("Codigo"), 2905, 0, {}},
                {QStringLiteral("Freq"), 2910, 0, {}},
                {QStringLiteral("Vr"), 2915, 0, {}},
                {QStringLiteral("Cr"), 2920, 0, {}},
                {QStringLiteral("FPr"), 2925, 0, {}},
                {QStringLiteral("Vs"), 2930, 0, {}},
                {QStringLiteral("Cs"), 2935, 0, {}},
                {QStringLiteral("FPs"), 2940, 0, {}},
                {QStringLiteral("Vt"), 2945, 0, {}},
                {QStringLiteral("Ct"), 2950, 0, {}},
                {QStringLiteral("FPt"), 2955, 0, {}}};
    }
    QList<Coluna> out{{QStringLiteral("Data"), 1860, 0, QStringLiteral("dd/MM/yy hh:mm:ss")}};
    const QStringList hs = ordens();
    for (const char* grandeza : {"CHV_", "CHC_"}) {
        const bool tensao = grandeza[2] == 'V';
        for (const QString& h : hs) {
            for (const char fase : {'R', 'S', 'T'}) {
                const int col = static_cast<int>(out.size()) - (tensao ? 0 : 78);
                // The first six orders' columns are narrower than the rest.
                const int largura = col <= 18 ? (tensao ? 780 : 786) : (tensao ? 870 : 878);
                out.append({QLatin1String(grandeza) + h + QLatin1Char(fase), 0, largura,
                            QStringLiteral("#,##0.00")});
            }
        }
    }
    return out;
}

QList<bool> colunasGovernadas(Tabela tabela) {
    QList<bool> out;
    if (tabela == Tabela::Medidas) {
        out.fill(false, 12);
        out[1] = out[2] = true;
        for (int c = 6; c <= 11; ++c) {
            out[c] = true;
        }
        return out;
    }
    out.fill(true, 157);
    out[0] = false;
    return out;
}

QList<bool> colunasVisiveis(Tabela tabela, const Modelo& modelo) {
    const bool tresFases = modelo.fase == 3;
    QList<bool> out;
    if (tabela == Tabela::Medidas) {
        out.fill(true, 12);
        out[1] = !semOcorrencia(modelo);
        out[2] = !semFrequencia(modelo);
        for (int c = 6; c <= 11; ++c) {
            out[c] = tresFases;
        }
        return out;
    }
    const QList<Coluna> cols = colunas(Tabela::CH);
    out.fill(true, static_cast<int>(cols.size()));
    // The restricted native models record the total and orders 1 to 7 only.
    const bool poucasOrdens = semFrequencia(modelo);
    for (int c = 1; c < cols.size(); ++c) {
        const QChar fase = cols[c].field.back();
        const bool tensao = c <= 78;
        const int noBloco = tensao ? c : c - 78;
        bool visivel = fase == QLatin1Char('R') || tresFases;
        if (poucasOrdens && noBloco > 15) {
            visivel = false;
        }
        if (tensao && semTensaoHarmonica(modelo)) {
            visivel = false;
        }
        out[c] = visivel;
    }
    return out;
}

} // namespace qv::consultation

/*
 * Checks the consultation's column rules. The CH grid must have exactly 157 columns in a fixed
 * order, with band widths and one number format. colunasVisiveis must pick the right Medidas and
 * CH columns for each model reference, native flag and phase count. montaPeriodo and montaFiltro
 * turn dates and time texts into a WHERE clause with bound values. fonteRegistros builds the full
 * query, and reversed periods are rejected.
 */
#include "consultation/ConsultaColunas.h"
#include "consultation/ConsultaFiltro.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace qv::consultation;

namespace {

// Pairs colunas with colunasVisiveis by index and returns the field names of the visible columns.
// A size mismatch is reported, and the loop stops at the shorter list.
QStringList visiveis(Tabela t, const Modelo& m) {
    const QList<Coluna> cols = colunas(t);
    const QList<bool> vis = colunasVisiveis(t, m);
    EXPECT_EQ(cols.size(), vis.size());
    QStringList out;
    for (int i = 0; i < cols.size() && i < vis.size(); ++i) {
        if (vis[i]) {
            out << cols[i].field;
        }
    }
    return out;
}

// The harmonic fields of the given prefixes, orders and phases, in grid order.
QStringList harmonicos(const QStringList& grandezas, const QStringList& ordens,
                       const QString& fases) {
    QStringList out;
    for (const QString& g : grandezas) {
        for (const QString& o : ordens) {
            // Prefix is the outer loop, order the middle and phase the inner, for example CHV_TR,
            // CHV_TS, CHV_TT, CHV_1R and so on.
            for (const QChar f : fases) {
                out << g + o + f;
            }
        }
    }
    return out;
}

// T plus the 25 odd orders from 1 to 49 make 26 orders. Two prefixes times 26 orders times 3
// phases gives 156, and with Data that is the 157 columns checked below.
const QStringList kTodasOrdens = {"T",  "1",  "3",  "5",  "7",  "9",  "11", "13", "15",
                                  "17", "19", "21", "23", "25", "27", "29", "31", "33",
                                  "35", "37", "39", "41", "43", "45", "47", "49"};
// The short set: T and the orders 1, 3, 5, 7.
const QStringList kPoucasOrdens = {"T", "1", "3", "5", "7"};

TEST(ConsultaColunas, HarmonicGridOrderWidthsAndFormat) {
    const QList<Coluna> c = colunas(Tabela::CH);
    ASSERT_EQ(c.size(), 157);
    QStringList fields;
    for (const Coluna& col : c) {
        fields << col.field;
    }
    EXPECT_EQ(fields, QStringList{"Data"} +
                          harmonicos({"CHV_", "CHC_"}, kTodasOrdens, QStringLiteral("RST")));
    // Widths in twips at the borders of each band.
    const std::pair<int, int> larguras[] = {{1, 780},  {18, 780}, {19, 870}, {78, 870},
                                            {79, 786}, {96, 786}, {97, 878}, {156, 878}};
    for (const auto& [col, twips] : larguras) {
        EXPECT_EQ(c[col].widthTwips, twips) << "column " << col;
        EXPECT_EQ(c[col].format, QStringLiteral("#,##0.00"));
    }
}

struct CasoMedicoes {
    const char* ref;
    bool nativo;
    int fase;
    QStringList esperadas;
};

class MedicoesVisiveis : public ::testing::TestWithParam<CasoMedicoes> {};

const QStringList kTodas = {"Data", "Codigo", "Freq", "Vr", "Cr", "FPr",
                            "Vs",   "Cs",     "FPs",  "Vt", "Ct", "FPt"};

TEST_P(MedicoesVisiveis, ColumnRulesOfTheModel) {
    const CasoMedicoes& c = GetParam();
    // The Modelo is built as {reference, native flag, phase count, false}, and the result is
    // compared in grid order.
    EXPECT_EQ(visiveis(Tabela::Medidas, {QString::fromLatin1(c.ref), c.nativo, c.fase, false}),
              c.esperadas);
}

// The same reference can show different columns depending on the native flag and phase count. A
// ModBus QV3100C with 3 phases shows every column, but natively with 1 phase it loses Codigo and
// Freq.
INSTANTIATE_TEST_SUITE_P(
    Modelos, MedicoesVisiveis,
    ::testing::Values(
        CasoMedicoes{"QV7450R", false, 3, kTodas},
        // ModBus rows of the restricted models show everything they measure.
        CasoMedicoes{"QV3100C", false, 3, kTodas},
        CasoMedicoes{"QV3100C", false, 1, {"Data", "Codigo", "Freq", "Vr", "Cr", "FPr"}},
        CasoMedicoes{"QV3100C", true, 1, {"Data", "Vr", "Cr", "FPr"}},
        CasoMedicoes{
            "QV7100R", true, 3, {"Data", "Vr", "Cr", "FPr", "Vs", "Cs", "FPs", "Vt", "Ct", "FPt"}},
        CasoMedicoes{"QV7200R",
                     true,
                     3,
                     {"Data", "Codigo", "Vr", "Cr", "FPr", "Vs", "Cs", "FPs", "Vt", "Ct", "FPt"}},
        CasoMedicoes{"QV7300R", true, 1, {"Data", "Codigo", "Vr", "Cr", "FPr"}},
        // A six-character reference is its model's padded name; a longer
        // reference with the same start is another model.
        CasoMedicoes{"KPX720", true, 1, {"Data", "Codigo", "Vr", "Cr", "FPr"}},
        CasoMedicoes{"KPX7201", true, 1, {"Data", "Codigo", "Freq", "Vr", "Cr", "FPr"}},
        // The model is the reference's first 7 characters.
        CasoMedicoes{"QV3200C01", true, 1, {"Data", "Vr", "Cr", "FPr"}}));

struct CasoHarmonicos {
    const char* ref;
    bool nativo;
    int fase;
    QStringList esperadas;
};

class HarmonicosVisiveis : public ::testing::TestWithParam<CasoHarmonicos> {};

TEST_P(HarmonicosVisiveis, ColumnRulesOfTheModel) {
    const CasoHarmonicos& c = GetParam();
    EXPECT_EQ(visiveis(Tabela::CH, {QString::fromLatin1(c.ref), c.nativo, c.fase, false}),
              c.esperadas);
}

// The native flag decides between the full set of 26 orders and the short set of 5. QV7200R shows
// every order when it is not native. Some native models show current harmonics only.
INSTANTIATE_TEST_SUITE_P(
    Modelos, HarmonicosVisiveis,
    ::testing::Values(
        CasoHarmonicos{"QV7450R", false, 3,
                       QStringList{"Data"} + harmonicos({"CHV_", "CHC_"}, kTodasOrdens, "RST")},
        CasoHarmonicos{"QV7450R", false, 1,
                       QStringList{"Data"} + harmonicos({"CHV_", "CHC_"}, kTodasOrdens, "R")},
        CasoHarmonicos{"QV3100C", true, 1,
                       QStringList{"Data"} + harmonicos({"CHV_", "CHC_"}, kPoucasOrdens, "R")},
        CasoHarmonicos{"QV7100R", true, 3,
                       QStringList{"Data"} + harmonicos({"CHV_", "CHC_"}, kPoucasOrdens, "RST")},
        // No voltage harmonics at all.
        CasoHarmonicos{"QV7200R", true, 3,
                       QStringList{"Data"} + harmonicos({"CHC_"}, kPoucasOrdens, "RST")},
        CasoHarmonicos{"KPX720", true, 1,
                       QStringList{"Data"} + harmonicos({"CHC_"}, kPoucasOrdens, "R")},
        CasoHarmonicos{"QV3300C", true, 3,
                       QStringList{"Data"} + harmonicos({"CHC_"}, kPoucasOrdens, "RST")},
        CasoHarmonicos{"QV7300R", true, 3,
                       QStringList{"Data"} + harmonicos({"CHV_", "CHC_"}, kPoucasOrdens, "RST")},
        CasoHarmonicos{"QV7200R", false, 3,
                       QStringList{"Data"} + harmonicos({"CHV_", "CHC_"}, kTodasOrdens, "RST")}));

struct CasoFiltro {
    const char* nome;
    QDate dataIni;
    const char* horaIni;
    QDate dataFim;
    const char* horaFim;
    const char* where;
    QVariantList params;
};

class FiltroDoPeriodo : public ::testing::TestWithParam<CasoFiltro> {};

TEST_P(FiltroDoPeriodo, BoundsAreBoundValues) {
    const CasoFiltro& c = GetParam();
    // The period is built from dates plus time texts and then turned into a filter. Only the WHERE
    // text and its bound values are compared.
    const Filtro f = montaFiltro(montaPeriodo(c.dataIni, QString::fromLatin1(c.horaIni), c.dataFim,
                                              QString::fromLatin1(c.horaFim)));
    EXPECT_EQ(f.where, QString::fromLatin1(c.where));
    EXPECT_EQ(f.params, c.params);
}

const QDate kD1(2026, 3, 1);
const QDate kD2(2026, 3, 9);

// A time that cannot be read falls back to the whole day: 00:00 at the start and 23:59:59 at the
// end. An empty end time also gives 23:59:59. A null date drops its bound, and with neither bound
// the clause is WHERE TRUE with no values.
INSTANTIATE_TEST_SUITE_P(
    Casos, FiltroDoPeriodo,
    ::testing::Values(
        CasoFiltro{"both",
                   kD1,
                   "08:15:30",
                   kD2,
                   "17:00:05",
                   "WHERE Data>=? and Data<=?",
                   {QDateTime(kD1, QTime(8, 15, 30)), QDateTime(kD2, QTime(17, 0, 5))}},
        // A time the mask let through but that is no time.
        CasoFiltro{"badTimes",
                   kD1,
                   "25:61:00",
                   kD2,
                   "  :  :  ",
                   "WHERE Data>=? and Data<=?",
                   {QDateTime(kD1, QTime(0, 0)), QDateTime(kD2, QTime(23, 59, 59))}},
        CasoFiltro{"startOnly",
                   kD1,
                   "10:00:00",
                   QDate(),
                   "",
                   "WHERE Data>=?",
                   {QDateTime(kD1, QTime(10, 0))}},
        CasoFiltro{
            "endOnly", QDate(), "", kD2, "", "WHERE Data<=?", {QDateTime(kD2, QTime(23, 59, 59))}},
        CasoFiltro{"none", QDate(), "", QDate(), "", "WHERE TRUE", {}}),
    [](const auto& info) { return std::string(info.param.nome); });

// Medidas rows are ordered by Data, then Codigo, while CH rows are ordered by Data alone. An empty
// Filtro still yields WHERE TRUE.
TEST(ConsultaFiltro, RecordSourceAndInvalidPeriod) {
    const Filtro f = montaFiltro(montaPeriodo(kD1, "", kD2, ""));
    EXPECT_EQ(fonteRegistros(Tabela::Medidas, f),
              QStringLiteral("SELECT * FROM Medidas \nWHERE Data>=? and Data<=?\nORDER BY Data, "
                             "Codigo"));
    EXPECT_EQ(fonteRegistros(Tabela::CH, Filtro{}),
              QStringLiteral("SELECT * FROM CH \nWHERE TRUE\nORDER BY Data"));
    // A period is invalid only when its end comes before its start, down to the second.
    EXPECT_TRUE(montaPeriodo(kD2, "00:00:00", kD1, "23:59:59").invalido());
    // The same second at both ends is a period of one second's records.
    EXPECT_FALSE(montaPeriodo(kD1, "12:00:00", kD1, "12:00:00").invalido());
    EXPECT_TRUE(montaPeriodo(kD1, "12:00:01", kD1, "12:00:00").invalido());
}

} // namespace

#pragma once

#include "consultation/SeriesIndex.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace qv::consultation {

class ChartSurface;

// The chart object: a line chart with a value scale or a bar chart of on/off
// rows, in the report, oscilloscope or quality layout, drawn on a surface it
// is given (or on any QPainter). Coordinates are twips of the surface.
//
// The point table holds 640 points of 10 series as the properties address
// them; loadSeries() takes longer series whole, and a series longer than the
// plot is wide is drawn one pixel column at a time from its minimum and
// maximum there, so a paint costs the same for any number of points.
class SysGraf {
public:
    static constexpr int kMaxPontos = 640;
    static constexpr int kMaxSeries = 10;

    // Geometry of the last paint (twips), kept for GeraSelecao.
    struct Geometry {
        int left = 0;
        double step = 0;
        int right = 0;
        int bottom = 0;
        int top = 0;
        int height = 0;
        double valueOffset = 0;
    };

    // The layout a paint worked out (twips), for the view and for tests.
    struct Layout {
        int SW0 = 0, SH = 0, SW = 0, L = 0;
        int R = 0, LC = 0, LS = 0, B = 0, T = 0, M = 0, BB = 0, PR = 0;
        int PL = 0, PT = 0, PB = 0, W = 0, H = 0, LR = 0;
        double dx = 0;
        int points = 0; // points drawn (the visible range)
    };

    SysGraf();
    SysGraf(const SysGraf&) = delete;
    SysGraf& operator=(const SysGraf&) = delete;

    // --- operations ---
    void Limpar();
    void Pintar(bool bLimpar);
    void AdicLegDestaque(double vData, const QString& vLeg);
    void AdicDestaque(double v); // the write-only property: appends a reference value
    // In: a rectangle on the surface; out: point numbers (one wider on each
    // side) and the values at its bottom and top in thousandths.
    void GeraSelecao(int& X1, int& X2, int& Y1, int& Y2) const;

    // --- surface and callback ---
    void setElementoFigura(ChartSurface* surface) { m_surface = surface; }
    ChartSurface* ElementoFigura() const { return m_surface; }
    // Called after the clearing and before the drawing of every paint.
    void setPaintCallback(std::function<void()> callback) { m_callback = std::move(callback); }

    // Paints a fresh chart (clearing first) onto `painter`, whose coordinates
    // are pixels of a surface of `pixels`, without changing the object: the
    // scale, interval and geometry a paint stores are put back afterwards.
    // Used for printing and for saving to files.
    void render(QPainter& painter, QSize pixels);

    // --- cell properties: Serie/Ponto select the cell ---
    int Serie() const { return m_serie; }
    bool setSerie(int s); // false (and unchanged) outside 1..10
    int Ponto() const { return m_ponto; }
    bool setPonto(int p); // false (and unchanged) outside 1..640
    double Valor() const;
    void setValor(double v);
    bool Grafia() const;
    void setGrafia(bool valid);
    QString Etiqueta() const;
    void setEtiqueta(const QString& label);
    QColor CorSerie() const { return m_series[m_serie - 1].color; }
    void setCorSerie(const QColor& c);
    QString Legenda() const { return m_series[m_serie - 1].legend; }
    void setLegenda(const QString& legend);

    // --- scalar properties ---
    int TipoGrafico() const { return m_tipoGrafico; }
    void setTipoGrafico(int t) { m_tipoGrafico = t; }
    int QSeries() const { return m_qSeries; }
    void setQSeries(int n);
    int qPontos() const { return m_qPontos; }
    void setqPontos(int n);
    double YMin() const { return m_yMin; }
    void setYMin(double v) { m_yMin = v; }
    double YMax() const { return m_yMax; }
    void setYMax(double v) { m_yMax = v; }
    double YIntervalo() const { return m_yIntervalo; }
    void setYIntervalo(double v) { m_yIntervalo = v; }
    int YEstilo() const { return m_yEstilo; }
    void setYEstilo(int v) { m_yEstilo = v; }
    int YDec() const { return m_yDec; }
    void setYDec(int v) { m_yDec = v; }
    double YDestaque() const { return m_yDestaque; }
    void setYDestaque(double v) { m_yDestaque = v; }
    bool YDestacar() const { return m_yDestacar; }
    void setYDestacar(bool v) { m_yDestacar = v; }
    bool GradeX() const { return m_gradeX; }
    void setGradeX(bool v) { m_gradeX = v; }
    bool GradeY() const { return m_gradeY; }
    void setGradeY(bool v) { m_gradeY = v; }
    int GXIntervalo() const { return m_gxIntervalo; }
    void setGXIntervalo(int v) { m_gxIntervalo = v; }
    int Largura() const { return m_largura; }
    void setLargura(int v) { m_largura = v; }
    bool Colorido() const { return m_colorido; }
    void setColorido(bool v) { m_colorido = v; }
    bool FormaOnda() const { return m_formaOnda; }
    void setFormaOnda(bool v) { m_formaOnda = v; }
    bool GrafQuali() const { return m_grafQuali; }
    void setGrafQuali(bool v) { m_grafQuali = v; }
    bool FatorPotencia() const { return m_fatorPotencia; }
    void setFatorPotencia(bool v) { m_fatorPotencia = v; }
    bool MostraConex() const { return m_mostraConex; }
    void setMostraConex(bool v) { m_mostraConex = v; }
    bool MostraEtiq() const { return m_mostraEtiq; }
    void setMostraEtiq(bool v) { m_mostraEtiq = v; }
    QString Rodape() const { return m_rodape; }
    void setRodape(const QString& v) { m_rodape = v; }
    QString Tag() const { return m_tag; }
    void setTag(const QString& v) { m_tag = v; }

    bool modified() const { return m_modified; }
    const std::vector<double>& referenceValues() const { return m_destaques; }

    // --- long series ---
    // Loads series `serie` (1..10) whole; `valid` empty means every point is
    // valid. The table grows to the longest series loaded (the upper bound of
    // qPontos follows it) until the next Limpar. Returns false for a bad
    // series number or a `valid` of another length.
    bool loadSeries(int serie, std::vector<double> values, std::vector<std::uint8_t> valid = {});
    // Labels of points beyond the table's own (1-based point number in).
    void setLabelProvider(std::function<QString(int)> provider);
    // Draws only points first..last (1-based, inclusive) as if they were the
    // whole table; 0, 0 (or any range outside the table) draws them all.
    void setVisibleRange(int first, int last);
    int visibleFirst() const;
    int visibleLast() const;

    const Geometry& geometry() const { return m_geometry; }
    const Layout& layout() const { return m_layout; }

private:
    struct SeriesData {
        std::vector<double> value;
        std::vector<std::uint8_t> valid;
        QColor color;
        QString legend;
        // Decimation index, rebuilt when the data or the mapping changed.
        mutable SeriesIndex index;
        mutable bool indexFresh = false;
        mutable bool indexPowerFactor = false;
    };
    struct PaintContext;

    void markSeriesChanged(SeriesData& s);
    void clampCounts();
    QString pointLabel(int point) const; // 1-based, whole table
    const SeriesIndex& indexOf(const SeriesData& s, bool powerFactor) const;
    void draw(QPainter& painter, QSize pixels, bool bLimpar);
    void drawLineSeries(PaintContext& c, int s);
    void drawBarSeries(PaintContext& c, int s);

    ChartSurface* m_surface = nullptr;
    std::function<void()> m_callback;

    std::array<SeriesData, kMaxSeries> m_series;
    std::vector<QString> m_labels;
    std::function<QString(int)> m_labelProvider;
    int m_capacity = kMaxPontos;
    int m_visibleFirst = 0;
    int m_visibleLast = 0;

    std::vector<double> m_destaques;
    std::vector<double> m_legDestaqueValues;
    std::vector<QString> m_legDestaqueLabels;

    bool m_modified = false;
    Geometry m_geometry;
    Layout m_layout;

    int m_serie = 1;
    int m_ponto = 1;
    int m_tipoGrafico = 1;
    int m_qSeries = 1;
    int m_qPontos = 1;
    double m_yMin = 0;
    double m_yMax = 0;
    double m_yIntervalo = 0;
    int m_yEstilo = 0;
    int m_yDec = 0;
    double m_yDestaque = -1;
    bool m_yDestacar = false;
    bool m_gradeX = false;
    bool m_gradeY = false;
    int m_gxIntervalo = 0;
    int m_largura = 1;
    bool m_colorido = false;
    bool m_formaOnda = false;
    bool m_grafQuali = false;
    bool m_fatorPotencia = false;
    bool m_mostraConex = false;
    bool m_mostraEtiq = true;
    QString m_rodape;
    QString m_tag;
};

} // namespace qv::consultation

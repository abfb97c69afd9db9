#pragma once

#include "components/XRWidgetConfig.h"

#include <QChartView>
#include <QStringList>

class DataSet;

// The inner chart of a tile: one series per series definition over the
// rows, the first page of points, value marks in the program's number
// format and the page foot.
class TGraficoWidget : public QChartView {
    Q_OBJECT
public:
    explicit TGraficoWidget(QWidget *parent = nullptr);

    // Rebuilds the chart; throws EDatabaseError for a missing field (the
    // series before it stay).
    void Monta(TChart &cfg, const DataSet &cds, const QString &titulo);
    // Draws a small chart of the model's kinds of series, off screen, once
    // per process for each: the first chart of a kind otherwise pays for the
    // charts' code, fonts and text layout on the tile that shows it.
    static void Aquece(const TChart &modelo);
    void LimpaSeries();

    void SetLegenda(bool v);
    void SetValores(bool v);
    void SetPontosPagina(int v);
    void SetRodape(bool v);
    // "Pág. 1 de N"
    QString TextoRodape() const { return m_rodape; }
    bool RodapeVisivel() const { return m_rodapeVisivel; }
    // The value marks drawn, in order.
    QStringList Marcas() const { return m_valoresVisiveis ? m_marcas : QStringList(); }
    // Points per series on the page shown.
    int Pontos(int serie) const;
    int NumSeries() const;
    int PaginaAtual() const { return 1; }
    int NumPaginas() const { return m_paginas; }
    // Subtitle of the print.
    void SetSubtitulo(const QString &s) { m_subtitulo = s; viewport()->update(); }

    static const QList<QColor> &Paleta();

    // The legend's entries as drawn: with one series, each point's label and
    // value whatever the kind; with several, the series' names.
    QStringList Legenda() const;
    bool LegendaVisivel() const { return m_legendaVisivel; }
    // The labels the value axis shows, in order.
    QStringList RotulosValores() const;

    // The value axis: whole-number ticks, no two alike, covering lo..hi (and 0).
    struct Escala {
        double minimo = 0, maximo = 1;
        int marcas = 2;
    };
    static Escala EscalaInteira(double lo, double hi);
    // A curve through the points that never leaves the range of its two
    // neighbours (no overshoot), sampled for drawing.
    static QList<QPointF> Curva(const QList<QPointF> &pontos, int passos = 8);

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Marca {
        QAbstractSeries *serie;
        QPointF ponto;
        QString texto;
    };
    void AtualizaRodape();
    // Room on the right for the legend, and category labels that fit their slot.
    void AjustaLegenda();
    void AjustaRotulos();
    struct ItemLegenda {
        QColor cor;
        QString texto;
    };

    int m_pontosPagina = 0;
    int m_paginas = 1;
    int m_totalLinhas = 0;
    QString m_rodape;
    bool m_rodapeVisivel = true;
    bool m_valoresVisiveis = false;
    QString m_subtitulo;
    QStringList m_marcas;
    std::vector<Marca> m_pontosMarca;
    std::vector<int> m_pontos;
    std::vector<ItemLegenda> m_legenda;
    bool m_legendaVisivel = false;
    QStringList m_rotulosCategorias; // as read, one line each
};

#pragma once

#include "components/RelatorioBandas.h"

#include <QDialog>
#include <QPrintPreviewDialog>

#include <functional>

#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class QLineEdit;
class QPrintPreviewWidget;
class QTreeWidget;
class QWidget;

namespace bandas {

// Paper, orientation and margins for the preview's pages.
class ConfiguracaoPagina : public QDialog {
    Q_OBJECT
public:
    ConfiguracaoPagina(const QPageSize &papel, bool paisagem, const QMarginsF &margensMm, QWidget *pai = nullptr);

    QPageSize Papel() const;
    bool Paisagem() const;
    QMarginsF Margens() const;

    QComboBox *cbPapel = nullptr;
    QRadioButton *rbRetrato = nullptr;
    QRadioButton *rbPaisagem = nullptr;
    QDoubleSpinBox *edtEsquerda = nullptr;
    QDoubleSpinBox *edtSuperior = nullptr;
    QDoubleSpinBox *edtDireita = nullptr;
    QDoubleSpinBox *edtInferior = nullptr;

    // Shows the dialog; true when confirmed. Tests answer in its place.
    static std::function<bool(ConfiguracaoPagina &)> Exibe;

private:
    QPageSize m_proprio;
};

// The preview of a prepared report: the page view with its zoom and page
// buttons, and print, load, save, exports, mail, find and the outline.
// A report loaded from a file replaces the one shown; every button then
// works on it.
class VisualizadorRelatorio : public QPrintPreviewDialog {
    Q_OBJECT
public:
    explicit VisualizadorRelatorio(std::shared_ptr<const Documento> doc, QWidget *pai = nullptr);
    ~VisualizadorRelatorio() override;

    const Documento &DocumentoAtual() const { return *m_doc; }
    int PaginaAtual() const; // 1-based
    QPrintPreviewWidget *Previa() const { return m_previa; }
    QTreeWidget *Indice() const { return m_indice; }

    void Salvar();
    void Carregar();
    void ExportaPdf();
    // Paper, orientation and margins, asked; print and every export follow them.
    void ConfiguraPagina();
    // Shows page n (1-based) and keeps the page box and arrows in step.
    void IrParaPagina(int n);
    // Next (or previous) place of texto, the page shown and the text marked;
    // false when the report does not hold it, which the find bar says.
    bool Localiza(const QString &texto, bool proximo = true);
    const Achado *Marcado() const;

private:
    void MontaBarra();
    void AjustaLargura();
    void MontaIndice();
    void MontaBusca();
    void Mostra(std::shared_ptr<const Documento> doc);
    void Exporta(const QString &filtro, const QString &extensao, const std::function<bool(const QString &)> &grava);

    std::shared_ptr<const Documento> m_doc;
    // the report as prepared or loaded: page setups start from it, never from another setup
    std::shared_ptr<const Documento> m_original;
    QPrintPreviewWidget *m_previa = nullptr;
    QTreeWidget *m_indice = nullptr;
    QWidget *m_barraBusca = nullptr;
    QLineEdit *m_busca = nullptr;
    QLabel *m_aviso = nullptr;
    std::vector<Achado> m_achados;
    QString m_procurado;
    int m_achado = -1;
};

} // namespace bandas

#pragma once

#include "components/RelatorioBandas.h"

#include <QPrintPreviewDialog>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPrintPreviewWidget;
class QTreeWidget;
class QWidget;

namespace bandas {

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
    // Next (or previous) place of texto, the page shown and the text marked;
    // false when the report does not hold it, which the find bar says.
    bool Localiza(const QString &texto, bool proximo = true);
    const Achado *Marcado() const;

private:
    void MontaBarra();
    void MontaIndice();
    void MontaBusca();
    void Mostra(std::shared_ptr<const Documento> doc);
    void Exporta(const QString &filtro, const QString &extensao, const std::function<bool(const QString &)> &grava);

    std::shared_ptr<const Documento> m_doc;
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

// Captions, where windows open, and the save dialog the program shows.
#include "components/QtDialogService.h"
#include "components/untTelaSimples.h"
#include "platform/DialogService.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString versao()
{
    QString v;
    TfmXRSkin::GetVersao(v);
    return v;
}

} // namespace

TEST(TelaJanelas, TheVersionIsInTheCaptionOnceHoweverOftenItShows)
{
    const QString esperado = "Envio de Pedido (" + versao() + ")";
    // a window of its own, shown, hidden and shown again
    TfmTelaSimples solta;
    solta.SetFormStyleMdi(false);
    solta.setWindowTitle("Envio de Pedido");
    for (int vez = 0; vez < 3; ++vez) {
        solta.show();
        QApplication::processEvents();
        EXPECT_EQ(solta.windowTitle(), esperado) << vez;
        solta.hide();
    }
    // a child of the MDI area, shown through its frame and by itself
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    auto *filha = new TfmTelaSimples;
    filha->setWindowTitle("Envio de Pedido");
    area.addSubWindow(filha)->show();
    filha->show();
    QApplication::processEvents();
    EXPECT_EQ(filha->windowTitle(), esperado);
    // a caption changed between two showings gets the version again
    filha->hide();
    filha->setWindowTitle("Atualização");
    filha->show();
    EXPECT_EQ(filha->windowTitle(), "Atualização (" + versao() + ")");
}

TEST(TelaJanelas, AWindowOfItsOwnOpensCentredInTheClientArea)
{
    const struct {
        QRect area;
        QSize tamanho;
        QPoint esperado;
    } casos[] = {
        {{0, 100, 1000, 600}, {400, 200}, {300, 300}},
        {{50, 80, 300, 200}, {400, 300}, {50, 80}}, // larger than the area: its corner stays inside
    };
    for (const auto &c : casos)
        EXPECT_EQ(TfmTelaSimples::PosicaoCentrada(c.area, c.tamanho), c.esperado);

    QMainWindow principal;
    auto *mdi = new QMdiArea;
    principal.setCentralWidget(mdi);
    principal.setGeometry(100, 50, 1200, 700);
    principal.show();
    QApplication::processEvents();
    TfmTelaSimples janela(mdi);
    janela.SetFormStyleMdi(false);
    janela.resize(400, 200);
    janela.show();
    QApplication::processEvents();
    const QRect area(mdi->mapToGlobal(QPoint(0, 0)), mdi->size());
    EXPECT_TRUE(area.contains(janela.frameGeometry()));
    EXPECT_LE((janela.frameGeometry().center() - area.center()).manhattanLength(), 2);
    // moved by the user, it stays where it was put
    janela.hide();
    janela.move(area.topLeft());
    janela.show();
    QApplication::processEvents();
    EXPECT_EQ(janela.frameGeometry().topLeft(), area.topLeft());

    // a child of the MDI area opens in its middle, its frame included
    auto *filha = new TfmTelaSimples;
    filha->FWidthOri = 500;
    filha->FHeigthOri = 300;
    filha->resize(500, 300);
    QMdiSubWindow *moldura = mdi->addSubWindow(filha);
    filha->show();
    moldura->show();
    QApplication::processEvents();
    const QRect vista(QPoint(0, 0), mdi->viewport()->size());
    EXPECT_TRUE(vista.contains(moldura->geometry()));
    EXPECT_LE((moldura->geometry().center() - vista.center()).manhattanLength(), 2);

    // one without a size of its own opens maximised and stays so
    auto *grande = new TfmTelaSimples;
    QMdiSubWindow *molduraGrande = mdi->addSubWindow(grande);
    grande->show();
    molduraGrande->showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(molduraGrande->geometry(), vista);
}

TEST(TelaJanelas, ASaveDialogAddsTheExtensionAndAsksBeforeReplacing)
{
    EXPECT_EQ(SufixoDoFiltro("Arquivos PDF (*.pdf)"), "pdf");
    EXPECT_EQ(SufixoDoFiltro("Planilha|*.xlsx;*.xls"), "xlsx");
    EXPECT_EQ(SufixoDoFiltro(""), "");
    EXPECT_EQ(SufixoDoFiltro("Todos (*.*)"), "");

    QTemporaryDir pasta;
    auto anterior = setDialogService(std::make_unique<QtDialogService>());
    QStringList perguntas;
    // types a name in the dialog and saves; a replace question is answered yes
    const auto salva = [&](const QString &nome) {
        QTimer::singleShot(0, [&, nome] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            auto *edit = dlg->findChild<QLineEdit *>("fileNameEdit");
            ASSERT_TRUE(edit);
            edit->setText(nome);
            QTimer::singleShot(0, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    perguntas << box->text();
                    box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
                }
            });
            static_cast<QDialog *>(dlg)->accept();
        });
        return dialogs().saveFileName("Imprimir", "Arquivos PDF (*.pdf)", pasta.path());
    };
    EXPECT_EQ(salva("pedido"), pasta.filePath("pedido.pdf"));
    EXPECT_TRUE(perguntas.isEmpty());
    QFile f(pasta.filePath("pedido.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(salva("pedido"), pasta.filePath("pedido.pdf"));
    ASSERT_EQ(perguntas.size(), 1) << "replacing the file is asked first";
    EXPECT_TRUE(perguntas[0].contains("pedido.pdf")) << perguntas[0].toStdString();
    setDialogService(std::move(anterior));
}

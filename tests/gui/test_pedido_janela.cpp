#include "test_pedido_fixture.h"

#include "components/XRDBGrid.h"
#include "components/untCpoBusca.h"
#include "components/untCpoPesquisa.h"
#include "data/UntFuncoes.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/pedido/untPedido.h"
#include "platform/fb/FbApi.h"
#include "components/XRWidgetTrabalho.h"
#include "windows/principal/AquecimentoPedidos.h"
#include "windows/principal/untPrincipal.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QKeyEvent>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QRadioButton>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

class JanelaPedidoTest : public PedidoDbTest {
protected:
    void SetUp() override
    {
        ReiniciaAplicacao();
        PedidoDbTest::SetUp();
        sql("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CONP, PED_PDESC, PED_CIF, "
            "PED_TABPRE, PED_IDFECHADO) VALUES ('00007', '00004', '2026-01-06', '2026-02-01', '2026-01-10', '45', 0, "
            "'0', 'SUL', 'S')");
        sql("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, PEDIT_PREC, "
            "PEDIT_PREC_ORI) VALUES ('00006', 1, 'P1', 'AZ', 'M', 3, 10, 12)");
        sql("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, PEDIT_PREC, "
            "PEDIT_PREC_ORI) VALUES ('00007', 1, 'P1', 'AZ', 'G', 2, 5, 0)");
        janela = AbrePedidoPelaBarra(principal);
        rec->clear();
    }
    void TearDown() override
    {
        FechaPedidoEPrincipal(principal);
        PedidoDbTest::TearDown();
        ReiniciaAplicacao();
    }

    QStringList coluna(const char *campo)
    {
        QStringList l;
        DataSet *ds = janela->CDSConsulta;
        for (ds->first(); !ds->eof(); ds->next())
            l << ds->fieldByName(campo)->asString();
        return l;
    }

    std::unique_ptr<TfmPrincipal> principal;
    TfmPedido *janela = nullptr;
};

} // namespace

TEST_F(JanelaPedidoTest, OpensFromTheSideBarInBrowseModeAndIncluirStartsAnOrder)
{
    ASSERT_NE(janela, nullptr);
    EXPECT_EQ(fmPedido, janela);
    EXPECT_EQ(janela->windowTitle(), "Cadastro de Pedidos");
    EXPECT_FALSE(janela->EmEdicao());
    EXPECT_FALSE(janela->PnPedidos->isEnabled());
    EXPECT_TRUE(janela->pnConf->isHidden());
    EXPECT_FALSE(janela->btnAltera->isEnabled());
    EXPECT_FALSE(janela->btnExclui->isEnabled());
    EXPECT_EQ(janela->Pedido().NrConfiguracao, 3);

    janela->edtCodCliente->setText("00001");
    QTest::mouseClick(janela->btnNovo, Qt::LeftButton);
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    EXPECT_TRUE(janela->EmEdicao());
    EXPECT_TRUE(janela->PnPedidos->isEnabled());
    EXPECT_TRUE(janela->EdtNumero->isEnabled());
    EXPECT_TRUE(janela->PnManBotoes->isHidden());
    EXPECT_TRUE(janela->pnTotaisPed->isEnabled());
    EXPECT_FALSE(janela->XRDBGrid2->ReadOnly());
    EXPECT_EQ(janela->edtCodCliente->text(), ""); // cleared for the new order
    EXPECT_EQ(janela->dtDt_Emi->date(), QDate::currentDate());
    EXPECT_EQ(janela->edtVen_Fatura->date(), QDate(2000, 1, 1));
    EXPECT_EQ(janela->EdtDesc->text(), "0,00");

    // the page stays on the order while it is edited
    janela->PControlCliente->setCurrentWidget(janela->TabAcesso);
    EXPECT_EQ(janela->PControlCliente->currentWidget(), janela->TabManutencao);

    // closing is refused, and the main window knows an order is being edited
    EXPECT_FALSE(janela->close());
    EXPECT_EQ(rec->texts(), QStringList{"Cancele a edição do Pedido antes de sair"});
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmPedido")), janela);
    rec->clear();
    rec->pushAnswer(MsgResult::No);
    EXPECT_FALSE(principal->close());
    ASSERT_EQ(rec->entries().size(), 1u);
    EXPECT_EQ(rec->entries()[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(principal->isVisible());

    rec->clear();
    rec->pushAnswer(MsgResult::No);
    janela->BtnDesistir->click();
    EXPECT_TRUE(janela->EmEdicao());
    rec->pushAnswer(MsgResult::Yes);
    janela->BtnDesistir->click();
    EXPECT_FALSE(janela->EmEdicao());
    EXPECT_FALSE(janela->PnManBotoes->isHidden());
    EXPECT_EQ(rec->texts(), (QStringList{"Deseja realmente cancelar o pedido?", "Deseja realmente cancelar o pedido?"}));
}

TEST_F(JanelaPedidoTest, IncluirRefusedByAnIncompleteLoad)
{
    sql("UPDATE CONFIG SET NRULTCONFIG = -1");
    janela->close(); // not editing: it closes
    QTest::mouseClick(principal->pnlPedido, Qt::LeftButton);
    janela = qobject_cast<TfmPedido *>(BuscaForm(QStringLiteral("TfmPedido")));
    ASSERT_NE(janela, nullptr);
    janela->btnNovo->click();
    EXPECT_EQ(rec->texts(),
              QStringList{"A carga de dados está incompleta. Favor baixar a carga novamente para continuar."});
    EXPECT_FALSE(janela->EmEdicao());
}

TEST_F(JanelaPedidoTest, OrderListShowsStatusesAndTotals)
{
    // a placeholder date of sending shows as none; a real one stays
    sql("UPDATE PEDIDO SET PED_DTSINCRONIZACAO = '1899-12-30' WHERE PED_NUME = '00007'");
    sql("UPDATE PEDIDO SET PED_DTSINCRONIZACAO = '2026-01-20' WHERE PED_NUME = '00012'");
    janela->CBStatus->setChecked(false);
    janela->RGOrdemCresc->setChecked(true);
    janela->BtnConsultar->click();
    EXPECT_EQ(coluna("NUMERO"), (QStringList{"00006", "00007", "00012"}));
    EXPECT_EQ(coluna("STATUS"), (QStringList{"Aberto", "Fechado", "Transmitido"}));
    EXPECT_EQ(coluna("SEL"), (QStringList{"N", "N", "N"}));
    EXPECT_EQ(coluna("SINCRONIZACAO"), (QStringList{"", "", "20/01/2026"}));
    EXPECT_EQ(janela->edtQtdeTotPed->text(), "5,00");
    EXPECT_EQ(janela->edtValorTotPed->text(), "46,00"); // 36 gross, and 10 net where no gross
    EXPECT_EQ(janela->edtValorLiqPed->text(), "37,15"); // 30 less 9.5 %, and 10

    // only open orders may be ticked
    DataSet *ds = janela->CDSConsulta;
    for (ds->first(); !ds->eof(); ds->next()) {
        const bool aberto = ds->fieldByName("STATUS")->asString() == "Aberto";
        EXPECT_EQ(janela->FechamentodePedido1->isVisible(), aberto);
        ds->edit();
        if (aberto) {
            ds->fieldByName("SEL")->setAsString("S");
        } else {
            EXPECT_THROW(ds->fieldByName("SEL")->setAsString("S"), EAbort);
            ds->cancel();
        }
        if (ds->state() != DataSet::State::Browse)
            ds->post();
    }
    EXPECT_EQ(coluna("SEL"), (QStringList{"S", "N", "N"}));

    janela->CBStatus->setChecked(true);
    janela->RGOrdemDesc->setChecked(true);
    janela->BtnConsultar->click();
    EXPECT_EQ(coluna("NUMERO"), (QStringList{"00007", "00006"}));

    janela->EdtNum->setText("00099");
    janela->BtnConsultar->click();
    EXPECT_TRUE(ds->isEmpty());
    EXPECT_EQ(janela->edtQtdeTotPed->text(), "0,00");
    EXPECT_EQ(janela->edtValorLiqPed->text(), "0,00");
}

TEST_F(JanelaPedidoTest, OrderListColumnsShowWholeTitlesAndDates)
{
    janela->CBStatus->setChecked(false);
    janela->BtnConsultar->click();
    ASSERT_EQ(janela->CDSConsulta->recordCount(), 3);
    TXRDBGrid *g = janela->DBGrid2;
    QHeaderView *h = g->horizontalHeader();
    const QFontMetrics fm(g->font());
    for (int i = 0; i < g->ColumnCount(); ++i) {
        const TXRColumn *c = g->Column(i);
        SCOPED_TRACE(c->Title.toStdString());
        EXPECT_GE(g->columnWidth(i), h->sectionSizeHint(i));
        if (c->FieldName != "EMISSAO" && c->FieldName != "SINCRONIZACAO")
            continue;
        for (int r = 0; r < g->model()->rowCount(); ++r) {
            const QString texto = g->model()->index(r, i).data().toString();
            // the cell draws its text 2 pixels in from each side of its grid line
            EXPECT_GE(g->columnWidth(i), fm.horizontalAdvance(texto) + 5) << texto.toStdString();
        }
    }
}

TEST_F(JanelaPedidoTest, CodeAndFilterBoxesTakeOnlyWhatTheDatabaseHolds)
{
    janela->btnNovo->click();
    ASSERT_TRUE(janela->EmEdicao());
    for (QLineEdit *e : {janela->edtCodCliente, janela->edtCodTab, janela->edtCodCli, janela->edtCidade}) {
        SCOPED_TRACE(e->objectName().toStdString());
        e->clear();
        for (const QString &t : {QStringLiteral("0"), QStringLiteral("\u03A9"), QStringLiteral("\u00C7")}) {
            QKeyEvent tecla(QEvent::KeyPress, 0, Qt::NoModifier, t);
            QApplication::sendEvent(e, &tecla);
        }
        e->insert(QStringLiteral("\u2713")); // a paste
        EXPECT_EQ(e->text(), QStringLiteral("0\u00C7"));
    }
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    rec->pushAnswer(MsgResult::Yes);
    janela->BtnDesistir->click();
}

TEST_F(JanelaPedidoTest, LoadingFromTheList)
{
    janela->CBStatus->setChecked(false);
    janela->RGOrdemCresc->setChecked(true);
    janela->BtnConsultar->click();
    DataSet *ds = janela->CDSConsulta;

    janela->edtDesc2->setText("5");
    ds->first();
    janela->DBGrid2DblClick();
    EXPECT_EQ(janela->PControlCliente->currentWidget(), janela->TabManutencao);
    EXPECT_EQ(janela->EdtNumero->text(), "00006");
    EXPECT_EQ(janela->edtCodCliente->text(), "00001");
    EXPECT_EQ(janela->edtDescCliente->text(), "Loja Azul");
    EXPECT_EQ(janela->edtInfCliSituacao->text(), "Liberado");
    EXPECT_EQ(janela->EdtDesc->text(), "9,50");
    EXPECT_EQ(janela->edtDesc1->text(), "9,50");
    EXPECT_EQ(janela->edtDesc2->text(), "");
    EXPECT_EQ(janela->edtSincStatus->text(), "Aberto");
    EXPECT_EQ(janela->CDSItens()->recordCount(), 1);
    EXPECT_EQ(janela->EdtTotQtde->text(), "3,00");
    EXPECT_EQ(janela->EdtVAlBruto->text(), "36,00");
    EXPECT_EQ(janela->EdtTotDesc->text(), "8,85"); // 6.00 from the line, 2.85 from the order
    EXPECT_EQ(janela->EdtTotVal->text(), "27,15");
    EXPECT_TRUE(janela->btnAltera->isEnabled());
    EXPECT_TRUE(janela->btnExclui->isEnabled());
    EXPECT_FALSE(janela->CBFechado->isChecked());

    ds->last();
    janela->DBGrid2DblClick();
    EXPECT_EQ(janela->EdtNumero->text(), "00012");
    EXPECT_FALSE(janela->EmEdicao());
    EXPECT_FALSE(janela->btnAltera->isEnabled());
    EXPECT_FALSE(janela->btnExclui->isEnabled());
    EXPECT_TRUE(janela->CBFechado->isChecked());
    EXPECT_FALSE(janela->CBFechado->isEnabled());
    EXPECT_EQ(janela->CDSItens()->recordCount(), 0);
    EXPECT_EQ(janela->EdtTotVal->text(), "0,00");
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

TEST_F(JanelaPedidoTest, ConditionSearchListsOnlyTheCustomersConditions)
{
    janela->btnNovo->click();
    janela->edtCodCliente->setText("00001");
    janela->Pedido().cliente = "00001";
    ASSERT_TRUE(janela->Pedido().edtCodClienteExit());
    // the window's look-up takes its lines from the order when shown again
    janela->edtCodCond->setText("X");
    janela->edtCodCond->setText("");
    TfrmCpoBusca *f = janela->PqCondicao->CriaPesquisa();
    EXPECT_TRUE(f->FSQL.endsWith("WHERE COND_CODCOND IN ('306090')")) << f->FSQL.toStdString();
    delete f;
}

TEST_F(JanelaPedidoTest, LeavingTheCustomerFieldChecksIt)
{
    QApplication::setActiveWindow(principal.get());
    janela->btnNovo->click();
    janela->edtCodTab->setText("SUL"); // an empty table would open its search on leaving
    struct Caso {
        QWidget *destino;
        QStringList mensagens;
    } casos[] = {
        {janela->edtCodTab, {"Cliente Bloqueado."}},
        {janela->BtnDesistir, {}}, // abandoning the order checks nothing
    };
    for (const Caso &k : casos) {
        rec->clear();
        janela->edtCodCliente->setFocus();
        ASSERT_TRUE(janela->edtCodCliente->hasFocus());
        janela->edtCodCliente->setText("00002");
        k.destino->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(rec->texts(), k.mensagens);
        EXPECT_EQ(janela->edtInfCliSituacao->text(), "Bloqueado");
        if (!k.mensagens.isEmpty()) {
            EXPECT_TRUE(janela->edtCodCliente->hasFocus()); // put back on the field
        }
    }
}

TEST_F(JanelaPedidoTest, AFieldLeftWhileTheWindowWasInactiveStillChecksIt)
{
    QApplication::setActiveWindow(principal.get());
    janela->btnNovo->click();
    janela->edtCodTab->setText("SUL");
    struct Caso {
        QWidget *destino; // where the focus is when the window is active again
        QStringList mensagens;
    } casos[] = {
        {janela->edtCodTab, {"Cliente Bloqueado."}},
        {janela->edtCodCliente, {}}, // back in the same field: not left
    };
    for (const Caso &k : casos) {
        janela->edtCodCliente->setFocus();
        ASSERT_TRUE(janela->edtCodCliente->hasFocus());
        janela->edtCodCliente->setText("00002");
        rec->clear();
        // a look-up (or another program) takes the focus, and the click that
        // brings the order window back lands in a field before it is active
        QApplication::setActiveWindow(nullptr);
        k.destino->setFocus();
        QApplication::setActiveWindow(principal.get());
        QCoreApplication::processEvents();
        EXPECT_EQ(rec->texts(), k.mensagens);
        EXPECT_TRUE(janela->edtCodCliente->hasFocus());
    }
}

namespace {
// The order window as the program opens it: maximised in the MDI area of a
// main window of a laptop's size (1366 x 768 less the frame and the panel).
void tamanhoDeNotebook(TfmPrincipal &principal, TfmPedido &janela)
{
    principal.setWindowState(Qt::WindowNoState);
    principal.resize(1366, 700);
    QApplication::processEvents();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(janela.parentWidget()))
        sub->showMaximized();
    QApplication::processEvents();
}

// A right click as the platform delivers it (press, release, context request)
// on a point of a widget; the captions of the menu it opened, "-" for a
// separator and "name>a,b" for a submenu.
QStringList cliqueDireito(TXRDBGrid *grade, QWidget *alvo, QPoint p)
{
    QWindow *w = alvo->window()->windowHandle();
    const QPoint pw = alvo->mapTo(alvo->window(), p);
    QTest::mousePress(w, Qt::RightButton, {}, pw);
    QTest::mouseRelease(w, Qt::RightButton, {}, pw);
    QCoreApplication::processEvents();
    QStringList out;
    QMenu *m = grade->MenuEmUso();
    if (!m || !m->isVisible())
        return out;
    for (const QAction *a : m->actions()) {
        if (a->isSeparator()) {
            out << "-";
        } else if (a->menu()) {
            QStringList sub;
            for (const QAction *s : a->menu()->actions())
                sub << s->text();
            out << a->text() + ">" + sub.join(',');
        } else {
            out << a->text();
        }
    }
    m->close();
    return out;
}
} // namespace

TEST_F(JanelaPedidoTest, WindowMenusOfTheGridsAreFollowedByTheGridsEntries)
{
    const QStringList daGrade{"Ocultar coluna", "Exibir coluna>", "-", "Imprimir>Retrato,Paisagem",
                              "Exportar para>Word,Excel,Texto,XML,HTML"};
    const auto contem = [&daGrade](const QStringList &menu) {
        for (const QString &e : daGrade)
            if (!menu.contains(e))
                return false;
        return menu.contains("Filtrar");
    };
    tamanhoDeNotebook(*principal, *janela);
    janela->PControlCliente->setCurrentWidget(janela->TabAcesso);
    janela->CBStatus->setChecked(false);
    janela->BtnConsultar->click();
    QApplication::processEvents();
    TXRDBGrid *lista = janela->DBGrid2;
    const QPoint celula = lista->visualRect(lista->Model()->index(0, 2)).center();
    QStringList menu = cliqueDireito(lista, lista->viewport(), celula);
    ASSERT_GE(menu.size(), 3) << menu.join('|').toStdString();
    EXPECT_EQ(menu.mid(0, 3), (QStringList{"Fechar o Pedido", "Fechar Todos os Pedidos", "-"}));
    EXPECT_TRUE(contem(menu)) << menu.join('|').toStdString();
    // the column titles give the same menu, built afresh
    QHeaderView *titulos = lista->horizontalHeader();
    const QStringList doTitulo = cliqueDireito(
        lista, titulos->viewport(), QPoint(titulos->sectionViewportPosition(2) + 5, titulos->height() / 2));
    EXPECT_EQ(doTitulo, menu);
    // the window's entry still works from there
    EXPECT_EQ(janela->FechamentodePedido1->parent(), janela->PMConsulta);

    // the item grid: its own entries always, "Grade Itens" first while editing
    janela->PControlCliente->setCurrentWidget(janela->TabManutencao);
    TXRDBGrid *itens = janela->XRDBGrid2;
    const QPoint meio = itens->viewport()->rect().center();
    menu = cliqueDireito(itens, itens->viewport(), meio);
    EXPECT_FALSE(menu.contains("Grade Itens")) << menu.join('|').toStdString();
    EXPECT_TRUE(menu.contains("Ocultar coluna")) << menu.join('|').toStdString();
    janela->btnNovo->click();
    QApplication::processEvents();
    menu = cliqueDireito(itens, itens->viewport(), meio);
    ASSERT_GE(menu.size(), 2) << menu.join('|').toStdString();
    EXPECT_EQ(menu.mid(0, 2), (QStringList{"Grade Itens", "-"}));
    EXPECT_TRUE(menu.contains("Exportar para>Word,Excel,Texto,XML,HTML")) << menu.join('|').toStdString();
    rec->pushAnswer(MsgResult::Yes);
    janela->BtnDesistir->click();
    menu = cliqueDireito(itens, itens->viewport(), meio);
    EXPECT_FALSE(menu.contains("Grade Itens")) << menu.join('|').toStdString();
}

TEST_F(JanelaPedidoTest, AtALaptopsSizeTheItemGridShowsARealListOfLines)
{
    tamanhoDeNotebook(*principal, *janela);
    janela->PControlCliente->setCurrentWidget(janela->TabManutencao);
    QApplication::processEvents();
    TXRDBGrid *itens = janela->XRDBGrid2;
    const int linha = itens->verticalHeader()->defaultSectionSize();
    const int visiveis = (itens->viewport()->height()) / linha;
    EXPECT_GE(visiveis, 9) << "grid " << itens->viewport()->height() << " px, header "
                           << janela->PnPedidos->height() << " px";
    // every header field keeps its room
    for (QWidget *w : {static_cast<QWidget *>(janela->edtDescCliente), static_cast<QWidget *>(janela->EdtEntrega),
                       static_cast<QWidget *>(janela->edtDesc1), static_cast<QWidget *>(janela->edtDescCond)})
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
    EXPECT_GE(janela->EdtObs->height(), janela->EdtObs->fontMetrics().lineSpacing() * 3);
}

namespace {

// What the reader connection reads, and when it is back.
class PedidoLeitorTest : public PedidoDbTest {
protected:
    // Records the engine counts as read by a connection (an attachment id,
    // or CURRENT_CONNECTION for the program's own); committed after, so the
    // next look counts anew.
    qint64 lidosPor(const QString &conexao)
    {
        TXRDatabase &db = *dm->XRDtRepres;
        const QVariant n = scalar(db, QStringLiteral("SELECT s.MON$RECORD_SEQ_READS + s.MON$RECORD_IDX_READS "
                                                     "FROM MON$ATTACHMENTS a JOIN MON$RECORD_STATS s "
                                                     "ON s.MON$STAT_ID = a.MON$STAT_ID WHERE a.MON$ATTACHMENT_ID = %1")
                                          .arg(conexao));
        db.Transaction()->Commit();
        return n.toLongLong();
    }
    // Until the reads started ahead are over and the reader is back.
    bool esperaLeitorLivre()
    {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } while ((!dm->XRDtRepres->LeitorLivre() || t.elapsed() < 200) && t.elapsed() < 20000);
        return dm->XRDtRepres->LeitorLivre();
    }
};

class PedidoReservaTest : public PedidoLeitorTest {
protected:
    void SetUp() override
    {
        ReiniciaAplicacao();
        PedidoLeitorTest::SetUp();
        TGanchosPrincipal g;
        g.Login = [](QWidget *) { return true; };
        principal = std::make_unique<TfmPrincipal>(g);
        CriaZVEnterPrincipal(principal.get());
        InstalaConsultasJanelas();
        RegistraJanelaPedido();
        principal->show();
    }
    void TearDown() override
    {
        FechaPedidoEPrincipal(principal);
        PedidoLeitorTest::TearDown();
        ReiniciaAplicacao();
    }
    // The order window the main window built ahead once its tiles were in.
    TfmPedido *reserva()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            for (TfmPedido *p : principal->findChildren<TfmPedido *>()) {
                if (!p->isVisible() && ReservaPronta(QStringLiteral("TfmPedido")))
                    return p;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return nullptr;
    }
    TfmPedido *abreEConsulta()
    {
        QTest::mouseClick(principal->pnlPedido, Qt::LeftButton);
        auto *p = qobject_cast<TfmPedido *>(BuscaForm(QStringLiteral("TfmPedido")));
        if (p)
            p->BtnConsultar->click();
        return p;
    }
    QStringList lista(TfmPedido &p)
    {
        QStringList l;
        for (p.CDSConsulta->first(); !p.CDSConsulta->eof(); p.CDSConsulta->next())
            l << p.CDSConsulta->fieldByName("NUMERO")->asString();
        return l;
    }
    QStringList listaDoBanco()
    {
        TXRQuery q;
        q.SetDatabase(dm->XRDtRepres);
        q.SQL().SetText(SqlListaPedidosAbertura());
        q.Open();
        QStringList l;
        for (q.first(); !q.eof(); q.next())
            l << q.fieldByName("NUMERO")->asString();
        return l;
    }


    std::unique_ptr<TfmPrincipal> principal;
};

} // namespace

// The engine's number for the connection.
static QVariant idDaConexao(fb::Attachment &att)
{
    fb::Transaction tra(att);
    tra.startReadOnly();
    fb::Statement st(att, tra, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    st.execute();
    Row r;
    const QVariant id = st.fetch(r) ? r.at(0) : QVariant();
    st.closeCursor();
    tra.commit();
    return id;
}

// The order window is built while the program is idle and opened from the
// side bar as it is; an order saved after it was built makes it stale, and
// a fresh one opens with that order in its list.
TEST_F(PedidoReservaTest, TheSideBarOpensTheWindowBuiltAheadWhileNothingChanged)
{
    TfmPedido *feita = reserva();
    ASSERT_NE(feita, nullptr);
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmPedido")), nullptr);
    EXPECT_FALSE(FormAberto(QStringLiteral("TfmPedido")));

    TfmPedido *aberta = abreEConsulta();
    EXPECT_EQ(aberta, feita);
    EXPECT_EQ(fmPedido, feita);
    ASSERT_NE(aberta, nullptr);
    EXPECT_TRUE(aberta->isVisible());
    EXPECT_FALSE(aberta->EmEdicao());
    EXPECT_FALSE(listaDoBanco().isEmpty());
    EXPECT_EQ(lista(*aberta), listaDoBanco());
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();

    // closed, it is gone and built ahead again (a new one may take the
    // old one's address: the old one's going is what tells them apart)
    QPointer<TfmPedido> primeira(aberta);
    ASSERT_TRUE(aberta->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(primeira.isNull());
    QPointer<TfmPedido> segunda = reserva();
    ASSERT_FALSE(segunda.isNull());
    EXPECT_FALSE(segunda->isVisible());

    sql("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CONP, PED_PDESC, PED_CIF, "
        "PED_TABPRE, PED_IDFECHADO) VALUES ('00099', '00004', '2026-01-06', '2026-02-01', '2026-01-10', '45', 0, "
        "'0', 'SUL', 'N')");
    dm->XRDtRepres->Transaction()->Commit();
    aberta = abreEConsulta();
    ASSERT_NE(aberta, nullptr);
    EXPECT_TRUE(segunda.isNull());
    EXPECT_TRUE(lista(*aberta).contains("00099"));
    EXPECT_EQ(lista(*aberta), listaDoBanco());
}

// Built ahead, the window also prepares on the program's connection the two
// statements an order opened from its list runs (its header and its lines):
// the first order opened in a session no longer pays for them.
TEST_F(PedidoReservaTest, TheWindowBuiltAheadPreparesAnOrdersReadAndSaveOnTheProgramsConnection)
{
    TXRDatabase &db = *dm->XRDtRepres;
    // the statements the connection holds prepared, found by a piece of
    // their text (split, or this query would find itself)
    auto preparada = [&](const QString &a, const QString &b) {
        return scalar(db, QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = "
                                         "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING '%1' || '%2'")
                              .arg(a, b))
                   .toInt()
               > 0;
    };
    ASSERT_NE(reserva(), nullptr);
    QCoreApplication::processEvents(); // its idle turn after the last step
    EXPECT_TRUE(preparada(QStringLiteral("AS NR_PRAZO_"), QStringLiteral("INICIAL"))) << "the header's";
    EXPECT_TRUE(preparada(QStringLiteral("PED_ITEN_"), QStringLiteral("OUTROS"))) << "the lines'";
    EXPECT_TRUE(preparada(QStringLiteral("THEN 1 ELSE 0 END FROM RDB"), QStringLiteral("$DATABASE")))
        << "the save's check of a line";
    EXPECT_TRUE(preparada(QStringLiteral("NUMERO FROM"), QStringLiteral(" CONFIG"))) << "the next number's setting";
    db.Transaction()->Commit();
}

// Built ahead in steps, the window can go before its last one (the program
// closing): nothing of a part not made yet is touched.
TEST_F(PedidoReservaTest, AWindowDroppedBeforeItsBuildingEndsGoesCleanly)
{
    UnRegisterClass(QStringLiteral("TfmPedido")); // any reserve made so far
    RegistraJanelaPedido();
    PreparaReserva(QStringLiteral("TfmPedido"));
    QPointer<TfmPedido> meia = principal->findChildren<TfmPedido *>().value(0);
    ASSERT_FALSE(meia.isNull());
    EXPECT_FALSE(ReservaPronta(QStringLiteral("TfmPedido")));
    EXPECT_EQ(meia->XRDBGrid2, nullptr);
    UnRegisterClass(QStringLiteral("TfmPedido"));
    EXPECT_TRUE(meia.isNull());
    QCoreApplication::processEvents();
    RegistraJanelaPedido();
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

// Built ahead, the window reads its list ahead too: opened while nothing
// changed, it shows those rows without the list read again.
TEST_F(PedidoReservaTest, TheWindowBuiltAheadShowsTheListItReadAhead)
{
    TXRDatabase &db = *dm->XRDtRepres;
    TfmPedido *feita = reserva();
    ASSERT_NE(feita, nullptr);
    // the read starts once the window is built, and gives the reader back when done
    ASSERT_TRUE(esperaLeitorLivre());

    // what the reader connection has read so far, from the engine's own counts
    std::unique_ptr<fb::Attachment> leitor = db.TomaLeitor();
    ASSERT_TRUE(leitor && leitor->connected());
    const QVariant idLeitor = idDaConexao(*leitor);
    ASSERT_TRUE(idLeitor.isValid());
    db.DevolveLeitor(std::move(leitor));
    auto lidosPeloLeitor = [&] { return lidosPor(QString::number(idLeitor.toLongLong())); };
    const qint64 antes = lidosPeloLeitor();

    TfmPedido *aberta = abreEConsulta();
    ASSERT_EQ(aberta, feita);
    EXPECT_EQ(lista(*aberta), listaDoBanco());
    EXPECT_EQ(lidosPeloLeitor(), antes) << "the list was read again";
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

// Built ahead while another read holds the reader (the login's read of the
// list, say), the window reads its list ahead once the reader is back: the
// list it is opened with then is not read again.
TEST_F(PedidoReservaTest, TheWindowBuiltWhileTheReaderIsHeldReadsItsListAheadOnceTheReaderIsBack)
{
    TXRDatabase &db = *dm->XRDtRepres;
    std::unique_ptr<fb::Attachment> leitor = db.TomaLeitor();
    TfmPedido *feita = reserva();
    ASSERT_NE(feita, nullptr);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    if (!leitor)
        leitor = db.ConectorLeitor()();
    ASSERT_TRUE(leitor && leitor->connected());
    const QVariant idLeitor = idDaConexao(*leitor);
    ASSERT_TRUE(idLeitor.isValid());
    auto lidosPeloLeitor = [&] { return lidosPor(QString::number(idLeitor.toLongLong())); };
    const qint64 antes = lidosPeloLeitor();
    db.DevolveLeitor(std::move(leitor));

    QElapsedTimer t;
    t.start();
    while (lidosPeloLeitor() == antes && t.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_GT(lidosPeloLeitor(), antes) << "the list was not read ahead once the reader came back";
    ASSERT_TRUE(esperaLeitorLivre());
    const qint64 lidos = lidosPeloLeitor();

    TfmPedido *aberta = abreEConsulta();
    ASSERT_EQ(aberta, feita);
    EXPECT_EQ(lista(*aberta), listaDoBanco());
    EXPECT_EQ(lidosPeloLeitor(), lidos) << "the list was read again";
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

// The lines of the order under the list's cursor are read ahead for the
// double click: while nothing changed the load takes them and does not read
// them here; after a committed write they are read anew, with the write.
TEST_F(PedidoReservaTest, TheDoubleClickTakesTheLinesReadAheadWhileCurrent)
{
    // many lines: their reading here tells a read made for the load from
    // one taken up
    const int linhas = 300;
    for (int i = 1; i <= linhas; ++i)
        sql(QStringLiteral("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                           "PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_TIPO) VALUES ('00006', %1, 'A%2', '01', 'P', 2, 10, 10, 'N')")
                .arg(i)
                .arg(i, 4, 10, QLatin1Char('0')));
    dm->XRDtRepres->Transaction()->Commit();

    TfmPedido *p = abreEConsulta();
    ASSERT_NE(p, nullptr);
    // picked in the list, read ahead, loaded; what was read here to load it
    auto carrega = [&](const QString &escritaNoMeio) {
        p->PControlCliente->setCurrentWidget(p->TabAcesso);
        EXPECT_TRUE(p->CDSConsulta->locate({QStringLiteral("NUMERO")}, {QStringLiteral("00006")}));
        EXPECT_TRUE(esperaLeitorLivre());
        if (!escritaNoMeio.isEmpty()) {
            sql(escritaNoMeio);
            dm->XRDtRepres->Transaction()->Commit();
        }
        const qint64 antes = lidosPor(QStringLiteral("CURRENT_CONNECTION"));
        p->DBGrid2DblClick();
        return lidosPor(QStringLiteral("CURRENT_CONNECTION")) - antes;
    };
    EXPECT_LT(carrega({}), linhas) << "the lines were read again";
    ASSERT_EQ(p->CDSItens()->recordCount(), linhas);
    EXPECT_DOUBLE_EQ(p->CDSItens()->fieldByName(QStringLiteral("Qtde"))->asFloat(), 2);

    EXPECT_GE(carrega(QStringLiteral("UPDATE PED_ITEN SET PEDIT_QTDE = 7 WHERE PEDIT_NUME = '00006'")), linhas)
        << "stale lines were taken";
    ASSERT_EQ(p->CDSItens()->recordCount(), linhas);
    EXPECT_DOUBLE_EQ(p->CDSItens()->fieldByName(QStringLiteral("Qtde"))->asFloat(), 7);
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

// On a server another copy may commit unseen: the login's read of the list
// stops at the login's end, and the first list is read anew.
TEST_F(PedidoLeitorTest, OnAServerTheLoginReadOfTheListEndsWithTheLogin)
{
    TXRDatabase &db = *dm->XRDtRepres;
    db.Transaction()->Commit();
    ASSERT_TRUE(AqueceListaPedidos());
    ASSERT_TRUE(esperaLeitorLivre());
    std::unique_ptr<fb::Attachment> leitor = db.TomaLeitor();
    const QVariant id = leitor && leitor->connected() ? idDaConexao(*leitor) : QVariant();
    db.DevolveLeitor(std::move(leitor));
    ASSERT_TRUE(id.isValid());
    const QString antes = db.HostName;
    db.HostName = QStringLiteral("servidor"); // only asked, never connected to
    EncerraAquecimentoNoServidor();
    db.HostName = antes;
    const qint64 lidos = lidosPor(id.toString());
    TXRQuery q;
    q.SetDatabase(&db);
    q.SQL().SetText(SqlListaPedidosAbertura());
    q.AbreSemTravar();
    EXPECT_GT(q.recordCount(), 0);
    EXPECT_GT(lidosPor(id.toString()), lidos) << "the login's rows were taken";
}

// The order list read while the login window is up is kept for the order
// window's first list: taken while nothing was written since, it is read on
// neither connection again. A write committed after it began makes it
// stale: the list is read anew and shows the write, and the connection
// lists are read on is left attached.
TEST_F(PedidoLeitorTest, TheLoginReadOfTheListServesTheFirstListWhileNothingWasWritten)
{
    TXRDatabase &db = *dm->XRDtRepres;
    db.Transaction()->Commit();
    auto lista = [&] {
        TXRQuery q;
        q.SetDatabase(&db);
        q.SQL().SetText(SqlListaPedidosAbertura());
        q.AbreSemTravar();
        QStringList l;
        for (q.first(); !q.eof(); q.next())
            l << q.fieldByName(QStringLiteral("NUMERO"))->asString().trimmed();
        return l;
    };
    auto idDoLeitor = [&] {
        std::unique_ptr<fb::Attachment> leitor = db.TomaLeitor();
        const QVariant id = leitor && leitor->connected() ? idDaConexao(*leitor) : QVariant();
        db.DevolveLeitor(std::move(leitor));
        return id;
    };

    ASSERT_TRUE(AqueceListaPedidos());
    ASSERT_TRUE(esperaLeitorLivre());
    const QVariant idLeitor = idDoLeitor();
    ASSERT_TRUE(idLeitor.isValid());
    const QStringList antes = lista();
    ASSERT_FALSE(antes.isEmpty());

    ASSERT_TRUE(AqueceListaPedidos());
    ASSERT_TRUE(esperaLeitorLivre());
    // the engine's counts, beside what asking for them reads itself
    const QString leitor = idLeitor.toString(), principal = QStringLiteral("CURRENT_CONNECTION");
    const qint64 l0 = lidosPor(leitor), p0 = lidosPor(principal);
    const qint64 l1 = lidosPor(leitor), p1 = lidosPor(principal);
    EXPECT_EQ(lista(), antes);
    const qint64 l2 = lidosPor(leitor), p2 = lidosPor(principal);
    EXPECT_EQ(l2 - l1, l1 - l0) << "the list was read again on the reader";
    EXPECT_EQ(p2 - p1, p1 - p0) << "the list was read again";

    ASSERT_TRUE(AqueceListaPedidos());
    sql("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CONP, PED_PDESC, PED_CIF, "
        "PED_TABPRE, PED_IDFECHADO) VALUES ('00098', '00004', '2026-01-06', '2026-02-01', '2026-01-10', '45', 0, "
        "'0', 'SUL', 'N')");
    db.Transaction()->Commit();
    const QStringList depois = lista();
    EXPECT_TRUE(depois.contains(QStringLiteral("00098"))) << depois.join(',').toStdString();
    EXPECT_EQ(depois.size(), antes.size() + 1);
    ASSERT_TRUE(esperaLeitorLivre());
    EXPECT_EQ(idDoLeitor(), idLeitor);
}

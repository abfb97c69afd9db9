// Keys typed faster than the program answers: every one lands in the field
// the focus has reached by its turn, in order, across the windows it opens.
#include "test_pedido_fixture.h"

#include "components/XRDBGrid.h"
#include "windows/pedido/untGradeItem.h"

#include <QApplication>
#include <QDialog>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

namespace {

struct Tecla {
    int codigo;
    QString texto;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

// "\n" is Enter, "\t" Tab, "\x1b" Esc, "^3" F3, "~f" Alt+F, " " Space; the
// rest types itself.
QList<Tecla> teclas(const QString &s)
{
    QList<Tecla> l;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\n')
            l.append({Qt::Key_Return, QStringLiteral("\r")});
        else if (c == u'\t')
            l.append({Qt::Key_Tab, QStringLiteral("\t")});
        else if (c == u'\x1b')
            l.append({Qt::Key_Escape, QStringLiteral("\x1b")});
        else if (c == u'^' && i + 1 < s.size() && s[i + 1] == u'3')
            l.append({Qt::Key_F3, QString()}), ++i;
        else if (c == u'~' && i + 1 < s.size())
            l.append({Qt::Key_A + (s[++i].toLower().unicode() - u'a'), QString(), Qt::AltModifier});
        else if (c == u' ')
            l.append({Qt::Key_Space, QStringLiteral(" ")});
        else if (c.isDigit())
            l.append({Qt::Key_0 + c.digitValue(), QString(c)});
        else
            l.append({c.toUpper().unicode(), QString(c)});
    }
    return l;
}

// The whole burst is queued on the window before the program handles any of
// it, as the window system queues keys typed while the program is busy.
void enfileira(QWidget *janela, const QString &digitado)
{
    QWindow *w = janela->window()->windowHandle();
    ASSERT_NE(w, nullptr);
    for (const Tecla &t : teclas(digitado)) {
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, t.codigo, t.mods, t.texto));
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, t.codigo, t.mods, t.texto));
    }
}

class RajadaPedidoTest : public JanelaPedidoPelaBarraTest {
protected:
    void SetUp() override
    {
        JanelaPedidoPelaBarraTest::SetUp();
        sql("UPDATE CONFIG SET DTDEENTREGA = '2026-01-01', DTATEENTREGA = '2030-12-31'");
        sql("INSERT INTO TABPRZ (TABP_PRAZO, TABP_DESCRICAO) VALUES ('P30', 'Trinta dias')");
        produtoDeUmaCelula("P1", "CAMISA", "10");
        produtoEmTresTamanhos();
        janela->btnNovo->click();
        ASSERT_TRUE(janela->EmEdicao());
        // a window left open by keys that went astray is closed, so the test
        // ends and says what was lost instead of hanging
        m_guarda.setInterval(30000);
        QObject::connect(&m_guarda, &QTimer::timeout, janela, [] {
            if (auto *g = qobject_cast<TfmGradeItem *>(QApplication::activeModalWidget()))
                g->BtnFechar->click();
        });
        m_guarda.start();
    }

    // Lets the queued keys run out: until the condition holds (or a bounded
    // wait ends), then a few more turns for anything still on its way.
    static void roda(const std::function<bool()> &pronto)
    {
        EXPECT_TRUE(QTest::qWaitFor(pronto, 30000));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QStringList linhas()
    {
        DataSet l;
        l.cloneCursor(*janela->CDSItens());
        QStringList r;
        for (l.first(); !l.eof(); l.next())
            if (!l.fieldByName("Codigo")->asString().isEmpty())
                r << l.fieldByName("Codigo")->asString() + "|" + l.fieldByName("Cor")->asString() + "|"
                         + l.fieldByName("Tam")->asString() + "|" + l.fieldByName("Qtde")->asString();
        r.sort();
        return r;
    }

    QTimer m_guarda;
};

} // namespace

// The header by Enter, the lines by Enter, a product's row in its grade
// after F3, its confirm and close: one burst, every key where it belongs.
TEST_F(RajadaPedidoTest, AWholeOrderTypedAheadLandsFieldByField)
{
    janela->EdtNumero->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == janela->EdtNumero; }, 30000));
    enfileira(janela, QStringLiteral("\n00001\nSUL\n\n\n\n\nP30\n306090\n\n\n\n\n"
                             "\tP1\nAZ\nM\n2\n\n"
                             "P600^32\n3\n4\n\x1b\n~f"));
    roda([&] { return linhas().size() == 4 && !QApplication::activeModalWidget(); });

    EXPECT_EQ(janela->edtCodCliente->text(), "00001");
    EXPECT_EQ(janela->edtCodTab->text(), "SUL");
    EXPECT_EQ(janela->edtCodPrazo->text(), "P30");
    EXPECT_EQ(janela->edtCodCond->text(), "306090");
    EXPECT_EQ(janela->dtDt_Emi->date(), QDate::currentDate());
    EXPECT_GE(janela->EdtEntrega->date(), QDate::currentDate());
    EXPECT_EQ(linhas(), (QStringList{"P1|AZ|M|2", "P600|AZ|G|4", "P600|AZ|M|3", "P600|AZ|P|2"}));
    EXPECT_EQ(janela->EdtTotQtde->text(), "11,00");
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

// The keys after F3 reach the grade window however soon they come: before
// it shows, while it is taking the keyboard, or after.
TEST_F(RajadaPedidoTest, KeysTypedBeforeTheGradeWindowShowsLandInItsCells)
{
    janela->XRDBGrid2->setFocus();
    janela->XRDBGrid2->SetSelectedIndex(janela->XRDBGrid2->IndexOfColumn(janela->XRDBGrid2->GetColumn("Codigo")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == janela->XRDBGrid2; }, 30000));
    const struct Caso {
        const char *nome, *digitado;
        QStringList esperado;
    } casos[] = {
        {"the code, F3 and a row of sizes", "P600^32\n3\n4\n\x1b\n~f",
         {"P600|AZ|G|4", "P600|AZ|M|3", "P600|AZ|P|2"}},
        // Tab in a row's last size goes on to the next colour's first size
        {"F3 again, Tab to the next colour", "^3\t\t\t5\n\x1b\n~f",
         {"P600|AZ|G|4", "P600|AZ|M|3", "P600|AZ|P|2", "P600|VD|P|5"}},
        // after the last colour's last size Tab reaches "Confirmar"; Space presses it
        {"Tab through the cells to Confirmar", "^3\t\t\t\t7\t\t ~f",
         {"P600|AZ|G|4", "P600|AZ|M|3", "P600|AZ|P|2", "P600|VD|M|7", "P600|VD|P|5"}},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        enfileira(janela, QString::fromLatin1(k.digitado));
        roda([&] { return !QApplication::activeModalWidget() && linhas() == k.esperado; });
        EXPECT_EQ(linhas(), k.esperado);
        EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    }
}

// A key the window system still hands to a message box the previous key
// closed goes to the window that has the keyboard again, not into the box.
TEST(RajadaTeclasTest, KeysForAWindowAlreadyClosedGoToTheOneWithTheKeyboard)
{
    QWidget principal;
    TZVEnter *teclado = CriaZVEnterPrincipal(&principal);
    ASSERT_NE(teclado, nullptr);
    auto *campo = new QLineEdit(&principal);
    principal.show();
    principal.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == principal.windowHandle(); }, 30000));
    campo->setFocus();
    QDialog caixa(&principal);
    auto *ok = new QPushButton(QStringLiteral("OK"), &caixa);
    caixa.show();
    caixa.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == caixa.windowHandle(); }, 30000));
    ok->setFocus();
    caixa.hide();
    enfileira(&caixa, QStringLiteral("ab"));
    principal.activateWindow(); // the window manager's part, later than the keys
    EXPECT_TRUE(QTest::qWaitFor([&] { return campo->text() == QStringLiteral("ab"); }, 30000)) << campo->text().toStdString();
}

/*
 * Duplicates a stored order n times for a chosen customer. The header row and its items are read
 * once, then inserted again for each copy with a free order number, today's issue date, the new
 * customer and PED_IDFECHADO "N". Duplica first checks the customer, then runs copia inside a
 * savepoint that it releases only on success, commits retaining, and reports the numbers gathered
 * in FLpedidos through Relatorio. Any exception empties FLpedidos and returns false: EAbort
 * silently, database and standard errors with an error box.
 */
#include "windows/pedido/regras/CopiaPedido.h"

#include "data/UntFuncoes.h"
#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "windows/pedido/regras/GravacaoPedido.h"

#include <vector>

namespace {

QStringList camposDe(const DataSet &q)
{
    QStringList campos;
    // Field names in the query's column order; the insert's parameters carry these same names.
    for (const FieldDef &f : q.fieldDefs())
        campos << f.name;
    return campos;
}

// copia later fills this INSERT's parameters by the source query's field names.
QString insertDe(const QString &tabela, const DataSet &q)
{
    QString sql;
    MontaInsert(tabela, camposDe(q), sql);
    return sql;
}

} // namespace

CopiaPedido::CopiaPedido(TDMRepres &dm)
    : m_dm(dm)
{
}

QString CopiaPedido::NomeCliente(const QString &codigo) const
{
    TXRQuery q;
    q.SetDatabase(m_dm.XRDtRepres);
    q.SQL().Add(QStringLiteral("SELECT CLI_NOME FROM CLIENTE WHERE CLI_CODI = :CODIGO"));
    q.ParamByName(QStringLiteral("CODIGO"))->SetAsString(codigo);
    q.Open();
    // Empty when no customer has the code.
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("CLI_NOME"))->asString();
}

QString CopiaPedido::Relatorio(const QStringList &pedidos)
{
    if (pedidos.isEmpty())
        return QStringLiteral("Nenhum Pedido  foi criado");
    if (pedidos.size() == 1)
        return QStringLiteral("Pedido: ") + pedidos.first() + QStringLiteral(" criado");
    // Several copies are reported as a range from the first number created to the last, in
    // creation order.
    return QStringLiteral("Pedidos de ") + pedidos.first() + QStringLiteral(" até ") + pedidos.last()
           + QStringLiteral(" foram criados");
}

bool CopiaPedido::Duplica(const QString &pedido, const QString &cliente, const QString &copias)
{
    // Cleared first, so a failed or empty run never reports numbers from an earlier call.
    FLpedidos.clear();
    bool ehNumero = false;
    // Text that is not an integer counts as zero copies. Zero or a negative count makes copia's
    // loop insert nothing, and the report then says none was created.
    const int n = copias.trimmed().toInt(&ehNumero);
    try {
        // Copies for a customer that is not on file could never be sent.
        if (cliente.trimmed().isEmpty() || !existeCliente(cliente)) {
            dialogs().showMessage(QStringLiteral("Cliente não encontrado."));
            return false;
        }
        TXRCustomTransaction &tra = *m_dm.XRTransaction;
        {
            // Release is reached only when copia returns; an exception leaves the scope with the
            // savepoint unreleased.
            SavepointGuard guarda(tra, QStringLiteral("COPIA_PEDIDO"));
            copia(pedido, cliente, ehNumero ? n : 0);
            guarda.Release();
        }
        // The copies are committed while the transaction stays in use.
        tra.CommitRetaining();
    } catch (const EAbort &) {
        FLpedidos.clear();
        return false;
    } catch (const EDatabaseError &e) {
        FLpedidos.clear();
        dialogs().messageBox(e.message(), titulo, MsgButtons::Ok, MsgIcon::Error);
        return false;
    } catch (const std::exception &e) {
        FLpedidos.clear();
        dialogs().messageBox(QString::fromLocal8Bit(e.what()), titulo, MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    dialogs().messageBox(Relatorio(FLpedidos), titulo, MsgButtons::Ok, MsgIcon::Information);
    return true;
}

bool CopiaPedido::existeCliente(const QString &codigo) const
{
    TXRQuery q;
    q.SetDatabase(m_dm.XRDtRepres);
    q.SQL().Add(QStringLiteral("SELECT CLI_CODI FROM CLIENTE WHERE CLI_CODI = :CODIGO"));
    q.ParamByName(QStringLiteral("CODIGO"))->SetAsString(codigo);
    q.Open();
    return !q.isEmpty();
}

void CopiaPedido::copia(const QString &pedido, const QString &cliente, int n)
{
    TXRQuery cab;
    cab.SetDatabase(m_dm.XRDtRepres);
    cab.SQL().SetText(SqlCopiaPedido());
    cab.ParamByName(QStringLiteral("PEDIDO"))->SetAsString(pedido);
    cab.Open();
    // An unknown order number creates nothing and is not treated as an error.
    if (cab.isEmpty())
        return;
    cab.first();

    TXRQuery itens;
    itens.SetDatabase(m_dm.XRDtRepres);
    itens.SQL().SetText(SqlCopiaItens());
    itens.ParamByName(QStringLiteral("PEDIDO"))->SetAsString(pedido);
    itens.Open();
    // Items are walked in PEDIT_ITEM order, so every copy keeps the item sequence.
    itens.setIndexFieldNames(QStringLiteral("PEDIT_ITEM"));

    TXRQuery insCab, insItem;
    insCab.SetDatabase(m_dm.XRDtRepres);
    insCab.SQL().SetText(insertDe(QStringLiteral("PEDIDO"), cab));
    insItem.SetDatabase(m_dm.XRDtRepres);
    insItem.SQL().SetText(insertDe(QStringLiteral("PED_ITEN"), itens));

    // One date is used for the whole run, so every copy shares the issue date and the floor for
    // its dates.
    const QDate dia = hoje();
    for (int copia = 0; copia < n; ++copia) {
        for (int i = 0; i < cab.fieldCount(); ++i) {
            const Field *f = cab.field(i);
            QVariant valor = f->value();
            // A past date would make the copy late from the start; an empty
            // one stays empty.
            const bool data = f->fieldName().compare(QLatin1String("PED_DTFAT"), Qt::CaseInsensitive) == 0
                              || f->fieldName().compare(QLatin1String("PED_DTEN"), Qt::CaseInsensitive) == 0;
            // A delivery or billing date before today moves to today; a later one is kept.
            if (data && !f->isNull() && f->asDate() < dia)
                valor = dia;
            insCab.ParamByName(f->fieldName())->Value = valor;
        }
        // Set after the column loop so these overwrite the values copied from the source header.
        insCab.ParamByName(QStringLiteral("PED_CCLI"))->SetAsString(cliente);
        insCab.ParamByName(QStringLiteral("PED_DTEM"))->SetAsDate(dia);
        insCab.ParamByName(QStringLiteral("PED_IDFECHADO"))->SetAsString(QStringLiteral("N"));
        // another copy of the program may store the same number meanwhile
        const QString numero = InsereComNumeroLivre(
            m_dm, ProximoCodigo(QStringLiteral("PEDIDO"), QStringLiteral("PED_NUME"), 5), [&insCab](const QString &n) {
                // Each call stores one attempt under candidate number n, starting from
                // ProximoCodigo's next PED_NUME. The number returned is the one the header was
                // stored under, and the items are tied to it.
                insCab.ParamByName(QStringLiteral("PED_NUME"))->SetAsString(n);
                insCab.ExecSQL();
            });

        for (itens.first(); !itens.eof(); itens.next()) {
            for (int i = 0; i < itens.fieldCount(); ++i)
                insItem.ParamByName(itens.field(i)->fieldName())->Value = itens.field(i)->value();
            // Overrides the copied PEDIT_NUME so the items belong to the new header, not the
            // source order.
            insItem.ParamByName(QStringLiteral("PEDIT_NUME"))->SetAsString(numero);
            insItem.ExecSQL();
        }
        // Only copies whose header and items were all inserted are listed.
        FLpedidos << numero;
    }
}

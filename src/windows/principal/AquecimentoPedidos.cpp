#include "windows/principal/AquecimentoPedidos.h"

#include "components/XRWidgetTrabalho.h"
#include "data/XRTraduzSQL.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/fb/FbApi.h"
#include "windows/nucleo/ListaPedidos.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

std::shared_ptr<TControleTrabalho> AqueceListaPedidos()
{
    TXRDatabase *db = DMRepres ? DMRepres->XRDtRepres : nullptr;
    if (!db || !db->Connected() || db->DriverName != QLatin1String("FB"))
        return nullptr;
    const QString sql = TraduzSQL(SqlListaPedidosAbertura(), db->DriverName);
    // and prepared there, not run: what the first order opened reads ahead
    // on it, so the engine has those tables' metadata loaded by then
    const QStringList preparadas{TraduzSQL(SqlItensPedido(), db->DriverName), DMRepres->SqlFaixaPreco()};
    const auto conecta = db->ConectorLeitor();
    // read on the connection later lists are read on: it comes back
    // attached, with this list's statement and pages warm
    auto leitor = std::make_shared<std::unique_ptr<fb::Attachment>>(db->TomaLeitor());
    QPointer<TXRCustomDatabase> dono(db);
    auto ctl = std::make_shared<TControleTrabalho>();
    RegistraTrabalho(ctl);
    (void)QtConcurrent::run(PoolApoio(), [sql, preparadas, conecta, ctl, leitor, dono] {
        try {
            if (!*leitor)
                *leitor = conecta();
            ctl->Liga(leitor->get());
            if (!ctl->Cancelado()) {
                fb::Transaction tra(**leitor);
                tra.startReadOnly();
                fb::Statement st(**leitor, tra, sql);
                st.execute();
                Row r;
                while (!ctl->Cancelado() && st.fetch(r)) {
                }
                st.closeCursor();
                for (const QString &texto : preparadas) {
                    if (ctl->Cancelado())
                        break;
                    fb::Statement(**leitor, tra, texto);
                }
                tra.commit();
            }
        } catch (...) {
            // only a cache left cold
        }
        ctl->Desliga();
        // a cancel reaches the connection only before Desliga: cleared here
        if (ctl->Cancelado() && *leitor)
            (*leitor)->resetCancel();
        // handed back on the main thread, where the connection lives
        QMetaObject::invokeMethod(
            qApp, [dono, leitor] {
                if (dono)
                    dono->DevolveLeitor(std::move(*leitor));
            },
            Qt::QueuedConnection);
        RemoveTrabalho(ctl);
    });
    return ctl;
}

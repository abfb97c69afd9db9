#include "windows/principal/AquecimentoPedidos.h"

#include "components/XRWidgetTrabalho.h"
#include "data/XRTraduzSQL.h"
#include "data/untDMRepres.h"
#include "platform/fb/FbApi.h"
#include "windows/pedido/untPedido.h"

#include <QtConcurrent/QtConcurrentRun>

std::shared_ptr<TControleTrabalho> AqueceListaPedidos()
{
    TXRDatabase *db = DMRepres ? DMRepres->XRDtRepres : nullptr;
    if (!db || !db->Connected() || db->DriverName != QLatin1String("FB"))
        return nullptr;
    const QString sql = TraduzSQL(SqlListaPedidosAbertura(), db->DriverName);
    const auto conecta = db->ConectorLeitor();
    auto ctl = std::make_shared<TControleTrabalho>();
    RegistraTrabalho(ctl);
    (void)QtConcurrent::run(PoolWidgets(), [sql, conecta, ctl] {
        try {
            const std::unique_ptr<fb::Attachment> att = conecta();
            ctl->Liga(att.get());
            if (!ctl->Cancelado()) {
                fb::Transaction tra(*att);
                tra.startReadOnly();
                fb::Statement st(*att, tra, sql);
                st.execute();
                Row r;
                while (!ctl->Cancelado() && st.fetch(r)) {
                }
                st.closeCursor();
                tra.commit();
            }
        } catch (...) {
            // only a cache left cold
        }
        ctl->Desliga();
        RemoveTrabalho(ctl);
    });
    return ctl;
}

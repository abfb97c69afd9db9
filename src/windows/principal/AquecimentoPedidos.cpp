#include "windows/principal/AquecimentoPedidos.h"

#include "data/XRQuery.h"
#include "data/XRTraduzSQL.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "windows/nucleo/ListaPedidos.h"

bool AqueceListaPedidos()
{
    TXRDatabase *db = DMRepres ? DMRepres->XRDtRepres : nullptr;
    if (!db || !db->Connected() || db->DriverName != QLatin1String("FB") || !db->LeitorLivre())
        return false;
    TXRQuery q;
    q.SetDatabase(db);
    q.SQL().SetText(SqlListaPedidosAbertura());
    // and prepared there once the rows are in: what the first order opened
    // reads ahead on it, so the engine has those tables' metadata loaded
    const QStringList preparadas{TraduzSQL(SqlItensPedido(), db->DriverName), DMRepres->SqlFaixaPreco()};
    // read on the connection later lists are read on, and kept: the order
    // window's first list takes these rows while nothing was written since
    std::shared_ptr<TLeituraAdiantada> leitura = q.IniciaLeitura(preparadas);
    if (!leitura)
        return false;
    db->GuardaLeitura(std::move(leitura));
    return true;
}

void EncerraAquecimentoNoServidor()
{
    TXRDatabase *db = DMRepres ? DMRepres->XRDtRepres : nullptr;
    if (db && db->NoServidor())
        db->DescartaLeituraGuardada();
}

/*
 * Builds the opening order-list query with the fixed emission limits, turning on the ordering flag
 * only when DMRepres exists and its sIdOrdemPedidos is 1.
 */
#include "windows/nucleo/ListaPedidos.h"

#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"

QString SqlListaPedidosAbertura()
{
    return SqlConsultaPedidos(QString(), QString(), QString(), QString(), QString(), true, listapedidos::kEmissaoDesde,
                              listapedidos::kEmissaoAte, DMRepres && DMRepres->sIdOrdemPedidos.toInt() == 1);
}

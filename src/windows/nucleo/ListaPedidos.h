#pragma once

#include <QDate>
#include <QString>

// The order list as the order window opens with it: shared with what reads
// it ahead while the login is up, so both ask the engine the same text.
namespace listapedidos {
// the emission filters the list opens with
inline const QDate kEmissaoDesde{2000, 1, 1};
inline const QDate kEmissaoAte{2050, 12, 31};
} // namespace listapedidos

// Every order not yet sent, in the order last chosen.
QString SqlListaPedidosAbertura();

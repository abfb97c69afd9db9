#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// Statement texts of the local database, one clause per line, joined with
// ListaParaSQL. Values given by callers are quoted with QuotedStr; names with
// a leading colon are parameters the caller fills.

// Appends each line and one blank to resultado (not cleared first).
void ListaParaSQL(const QStringList& lista, QString& resultado);

// Configuration row
QString SqlConfig();
QString SqlSenha();
QString SqlEnderecoServidor();
QString SqlValoresMinimos();
QString SqlPeriodoEntrega();
QString SqlQtdeMaxItem();
QString SqlNumeroConfig();
QString SqlLoteConfig();

// Sending orders and customers. pListaPedidos: quoted order numbers separated
// by commas, inserted as given.
QString SqlPedidosEnviar(bool pUmCliente);
QString SqlItensEnviar(const QString& pListaPedidos);
QString SqlPedidosEnvio(const QString& pListaPedidos);
QString SqlClientesEnviar();
QString SqlContatosEnviar();
QString SqlLotePedidos(const QString& pListaPedidos);
QString SqlMarcaClienteEnviado();
QString SqlPedidosCarga(const QString& pListaPedidos);
QString SqlContatosCliente();
QString SqlAtualizaEstoque();

// Company record
QString SqlEmpresaExiste();
QString SqlGravaEmpresa(bool pAtualiza);
QString SqlEmpresa();

// An order's net value as the order window shows it: every line's value
// rounded to cents, summed, less the order discount on that sum rounded to
// cents. The SQL pieces every list and tile of net values is built from.
QString SqlValorLinha(const QString& pQtde, const QString& pPreco);
QString SqlDescontoPedido(const QString& pValor, const QString& pDesconto);

// Order list and loading
QString SqlConsultaPedidos(const QString& pCodCliente, const QString& pTabela,
                           const QString& pNumero, const QString& pCnpj, const QString& pCidade,
                           bool pSoNaoEnviados, const QDate& pDataDe, const QDate& pDataAte,
                           bool pCrescente);
QString SqlPedido();
// An order's lines, with what a save checks of each (XR_PRODUTO,
// XR_NA_TABELA for the order's table XR_TABELA, XR_CELULA: 1 or 0).
QString SqlItensPedido();
// The lines of an order as SqlItensPedido reads them, in a statement that
// does not group every other order's lines: read once the order is saved,
// without the checks, which its save has just made.
QString SqlItensPedidoGravado();
// SqlItensPedidoGravado's rows with the stock left null: what a save shows
// at once while the stock is read apart.
QString SqlItensPedidoSemEstoque();
// The same rows and columns, but the product's columns and the stock are
// left null for the caller to fill from an earlier read: only the line and
// its cell are read.
QString SqlItensPedidoRelido();

// Order header checks and printing
QString SqlParcelasCondicao();
QString SqlTipoCliente();
QString SqlPrazos();
QString SqlValorMinimoRegiao();
QString SqlPedidoImpressao(bool pFechado);

// Products, colours, sizes and prices
QString SqlTamanhosProduto();
QString SqlCorTamanhoPreco(bool pUmaCelula);
QString SqlPrecosTamanhos();
QString SqlPrecoTamanho();
QString SqlProdutoTabela(const QString& pCodProduto, const QString& pTabela);
QString SqlCoresDisponiveis(const QString& pCodProduto, const QString& pCor);

// Order copy
QString SqlCopiaPedido();
QString SqlCopiaItens();

#pragma once

// Orders for the printout tests, built in memory: item lines, the products
// report made from them, a logo and the header data.
#include "platform/DataSet.h"
#include "windows/pedido/regras/RegrasPedido.h"
#include "windows/pedido/regras/RelProdutos.h"

#include <QBuffer>
#include <QImage>

namespace impressao_fixture {

// The products report of `produtos` products (R000, R001, ...) in blue,
// sizes P and M, two pieces of each at 1,50.
inline void RelProdutos(int produtos, DataSet &rel)
{
    DataSet itens;
    itens.setFieldDefs(CamposItensPedido());
    itens.open();
    for (int p = 0; p < produtos; ++p)
        for (const char *tam : {"P", "M"}) {
            itens.append();
            itens.fieldByName("Codigo")->setValue(QString("R%1").arg(p, 3, 10, QChar('0')));
            itens.fieldByName("Descricao")->setValue(QString("Camiseta %1").arg(p));
            itens.fieldByName("Cor")->setValue(QString("AZ"));
            itens.fieldByName("DsCor")->setValue(QString("Azul"));
            itens.fieldByName("Tam")->setValue(QString(tam));
            itens.fieldByName("Qtde")->setValue(2.0);
            itens.fieldByName("Preco")->setValue(1.5);
            itens.fieldByName("Valor")->setValue(3.0);
            itens.post();
        }
    impressao_pedido::MontaRelProdutos(itens, [](const QString &) { return QStringList{"P", "M"}; }, rel);
}

// An image as the PNG bytes a company logo is kept in.
inline QByteArray Png(const QImage &img)
{
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return png;
}

// Order 00031 of Malharia Aurora, 10% off, FOB, by representative 77.
inline impressao_pedido::DadosImpressao DadosPedido()
{
    impressao_pedido::DadosImpressao d;
    d.empresa = {{"EMP_NOME", "Malharia Aurora"}};
    d.pedido = {{"PED_NUME", "00031"}, {"PED_PDESC", 10.0}, {"PED_CIF", "0"}};
    d.representante = {{"CODREP", "77"}};
    return d;
}

} // namespace impressao_fixture

/*
 * Gives the order rules their shared helpers: message boxes titled TituloPedido, reading and
 * writing fields by name on a DataSet, a set of line fields looked up once, and text checks
 * against a Windows-1252 column. LinhasEmLote takes the data set's afterPost, afterDelete and
 * afterScroll hooks away in its constructor. Its destructor puts them back and then calls the post
 * hook once. TextoAceito and TextoPesquisavel both come down to TextoRecusado, where an empty
 * result means accepted.
 */
#include "windows/pedido/regras/CamposPedido.h"

#include "platform/Cp1252.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "windows/pedido/regras/RegrasPedido.h"

#include <exception>
#include <limits>
#include <utility>

namespace pedido {

void aviso(const QString &texto)
{
    dialogs().messageBox(texto, TituloPedido, MsgButtons::Ok, MsgIcon::Information);
}

bool pergunta(const QString &texto)
{
    // The trailing 2 picks the default button, which with YesNo is the second one.
    return dialogs().messageBox(texto, TituloPedido, MsgButtons::YesNo, MsgIcon::Question, 2) == MsgResult::Yes;
}

LinhasEmLote::LinhasEmLote(DataSet &ds)
    : m_ds(ds)
    , m_post(std::exchange(ds.afterPost, nullptr))
    , m_delete(std::exchange(ds.afterDelete, nullptr))
    , m_scroll(std::exchange(ds.afterScroll, nullptr))
{
}

LinhasEmLote::~LinhasEmLote()
{
    m_ds.afterPost = m_post;
    m_ds.afterDelete = m_delete;
    m_ds.afterScroll = m_scroll;
    // The hooks are restored first. An inner, nested guard found nulls and hands nulls back, so
    // only the outermost guard has a non-null m_post to run.
    if (!m_post)
        return;
    // A destructor must not throw, so a failed rebuild is only logged and the restored hooks stay
    // in place.
    try {
        m_post(m_ds);
    } catch (const std::exception &e) {
        qWarning("summaries not rebuilt: %s", e.what());
    }
}

QString txt(const DataSet &ds, const char *campo) { return ds.fieldByName(QLatin1String(campo))->asString(); }

double num(const DataSet &ds, const char *campo) { return ds.fieldByName(QLatin1String(campo))->asFloat(); }

void poe(DataSet &ds, const char *campo, const QVariant &v) { ds.fieldByName(QLatin1String(campo))->setValue(v); }

void poe(DataSet &ds, const char *campo, double v) { ds.fieldByName(QLatin1String(campo))->setAsFloat(v); }

CamposLinha::CamposLinha(const DataSet &ds)
    : codigo(ds.fieldByName(QLatin1String("Codigo")))
    , cor(ds.fieldByName(QLatin1String("Cor")))
    , tam(ds.fieldByName(QLatin1String("Tam")))
    , qtde(ds.fieldByName(QLatin1String("Qtde")))
    , preco(ds.fieldByName(QLatin1String("Preco")))
    , precoOrig(ds.fieldByName(QLatin1String("PrecoOrig")))
    , valor(ds.fieldByName(QLatin1String("Valor")))
    , desconto(ds.fieldByName(QLatin1String("Desconto")))
    , descontoValor(ds.fieldByName(QLatin1String("DescontoValor")))
    , tipo(ds.fieldByName(QLatin1String("Tipo")))
    , dtEntrega(ds.fieldByName(QLatin1String("DtEntrega")))
    , bloqueiaEst(ds.fieldByName(QLatin1String("BloqueiaEst")))
    , qtdeEst(ds.fieldByName(QLatin1String("QtdeEst")))
{
}

QString TextoRecusado(const QString &campo, const QString &texto, int maximo)
{
    // Refuses at the first code point Windows-1252 cannot store. NUL gets its own message because
    // it would print as nothing inside the quotes.
    if (const std::optional<char32_t> cp = firstCharOutsideCp1252(texto)) {
        if (*cp == 0)
            return campo + QStringLiteral(": o texto contém um caractere nulo, que não pode ser gravado.");
        return campo + QStringLiteral(": o caractere \"") + QString::fromUcs4(&*cp, 1) +
               QStringLiteral("\" não pode ser gravado. Remova-o para continuar.");
    }
    // a character is one or two units: only a longer text can be too long
    const qsizetype letras = texto.size() > maximo ? QStringView(texto).toUcs4().size() : texto.size();
    // Example: with maximo 5, a text of 6 UTF-16 units that holds one surrogate pair counts 5
    // characters and passes.
    if (letras > maximo)
        return campo + QStringLiteral(": o texto tem ") + QString::number(letras) +
               QStringLiteral(" caracteres; o máximo é ") + QString::number(maximo) + QLatin1Char('.');
    return {};
}

bool TextoPesquisavel(const QString &texto)
{
    // An int-max limit leaves only the character check in force.
    return TextoRecusado(QString(), texto, std::numeric_limits<int>::max()).isEmpty();
}

bool TextoAceito(const QString &campo, const QString &texto, int maximo)
{
    const QString motivo = TextoRecusado(campo, texto, maximo);
    if (!motivo.isEmpty())
        aviso(motivo);
    return motivo.isEmpty();
}

} // namespace pedido

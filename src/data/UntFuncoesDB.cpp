/*
 * Helper functions built on the module's shared database connection. Each query is a fresh
 * TXRQuery bound to DMRepres->XRDtRepres, and that connection must exist or EDatabaseError is
 * thrown. SQL-style lists separated by commas or semicolons are split outside quoted literals, and
 * their values are unquoted for record lookups. Numeric code strings are padded so that a text MAX
 * gives the next code. Two process-wide hooks, set by InstalaCursorEspera and InstalaFormAberto,
 * let the interface side answer wait-cursor and open-form requests; until they are set,
 * CursorEspera does nothing and FormAberto answers false.
 */
#include "data/UntFuncoes.h"

#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace {

// Checked before every query, so a missing data module or connection surfaces as EDatabaseError
// rather than a null dereference.
TXRDatabase* conexaoModulo()
{
    if (!DMRepres || !DMRepres->XRDtRepres)
        throw EDatabaseError(QStringLiteral("Conexão com o banco de dados não está aberta."));
    return DMRepres->XRDtRepres;
}

// The caller owns the query, and unique_ptr releases it on every return or throw path.
std::unique_ptr<TXRQuery> novaConsulta()
{
    auto q = std::make_unique<TXRQuery>();
    q->SetDatabase(conexaoModulo());
    return q;
}

bool ehSeparador(QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(';'); }

// Splits at separators outside single quotes; doubled quotes inside a
// literal toggle twice and so stay inside it.
QStringList separaForaDeAspas(const QString& lista)
{
    // Example: "'a,b';c" gives "'a,b'" and "c". The quote characters stay in the parts, and an
    // empty list gives one empty part.
    QStringList partes;
    QString atual;
    bool emAspas = false;
    for (QChar c : lista) {
        if (c == QLatin1Char('\''))
            emAspas = !emAspas;
        if (!emAspas && ehSeparador(c)) {
            partes << atual;
            atual.clear();
            continue;
        }
        atual += c;
    }
    partes << atual;
    return partes;
}

// Function-local static: one handler per process, created on first use and empty until
// InstalaCursorEspera assigns it.
std::function<void(bool)>& ganchoCursor()
{
    static std::function<void(bool)> g;
    return g;
}

std::function<bool(const QString&)>& ganchoFormAberto()
{
    static std::function<bool(const QString&)> g;
    return g;
}


} // namespace

// Each part is trimmed, and one pair of enclosing quotes is stripped with doubled inner quotes
// undone. Example: " 'O''Brien' , 5" gives "O'Brien" and "5". A part without quotes at both ends
// stays as trimmed text.
QStringList ValoresDaListaSQL(const QString& lista)
{
    QStringList valores;
    for (const QString& parte : separaForaDeAspas(lista)) {
        QString v = parte.trimmed();
        if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\''))) {
            v = v.mid(1, v.size() - 2);
            v.replace(QStringLiteral("''"), QStringLiteral("'"));
        }
        valores << v;
    }
    return valores;
}

// The field and value lists must have equal counts after splitting. A mismatch or any query error
// is shown in a message box and answered false, so false also covers a check that failed.
bool ExisteRegistro(const QString& tabela, const QString& campos, const QString& valores)
{
    try {
        QStringList listaCampos;
        for (const QString& c : separaForaDeAspas(campos))
            listaCampos << c.trimmed();
        const QStringList listaValores = ValoresDaListaSQL(valores);
        if (listaCampos.size() != listaValores.size())
            throw EDatabaseError(QStringLiteral("Número de campos e de valores diferente."));

        // equality on re-quoted values: LIKE would treat "%" and "_" as wildcards
        QString filtro = QStringLiteral(" 1=1 ");
        for (qsizetype i = 0; i < listaCampos.size(); ++i)
            filtro += QStringLiteral(" and ") + listaCampos[i] + QStringLiteral(" = ") + QuotedStr(listaValores[i]);

        auto q = novaConsulta();
        // The SELECT list reuses the raw field text, while the filter uses the trimmed names.
        q->SQL().SetText(QStringLiteral("SELECT ") + campos + QStringLiteral(" FROM ") + tabela
                         + QStringLiteral(" WHERE ") + filtro);
        q->Open();
        const bool existe = !q->isEmpty();
        q->Close();
        return existe;
    } catch (const std::exception& e) {
        dialogs().messageBox(QStringLiteral("Erro: ") + MensagemExcecao(e), QStringLiteral("Orvan ZID"), MsgButtons::Ok,
                             MsgIcon::Error);
        return false;
    }
}

QString ExpressaoCodigoNumerico(const QString& campo)
{
    // The text maximum would put "9" above "10"; padding the digits to one
    // width makes the text order the numeric order.
    const QString digitos = QStringLiteral("TRIM(LEADING '0' FROM TRIM(") + campo + QStringLiteral("))");
    // Example: '9' and '10' become 000000000000000009 and 000000000000000010. Non-digit text, or
    // more than 18 significant digits, gives NULL, which MAX skips.
    return QStringLiteral("CASE WHEN TRIM(") + campo + QStringLiteral(") SIMILAR TO '[0-9]+' AND CHAR_LENGTH(")
           + digitos + QStringLiteral(") <= 18 THEN LPAD(") + digitos + QStringLiteral(", 18, '0') END");
}

// Example: a highest code of 000000000000000041 with largura 6 gives 42, returned as "000042".
// rightJustified pads but does not cut, so a number wider than largura keeps all its digits. When
// the maximum does not parse, counting starts at 1.
QString ProximoCodigo(const QString& tabela, const QString& campo, int largura)
{
    auto q = novaConsulta();
    q->SQL().Add(QStringLiteral("SELECT MAX(") + ExpressaoCodigoNumerico(campo) + QStringLiteral(") AS VALOR FROM ")
                 + tabela);
    q->Open();
    bool ok = false;
    const qint64 maior = q->fieldByName(QStringLiteral("VALOR"))->asString().toLongLong(&ok);
    q->Close();
    const qint64 proximo = (ok ? maior : 0) + 1;
    return QString::number(proximo).rightJustified(largura, QLatin1Char('0'));
}

// Returns a null QVariant when no row matches; only the first matching row is read.
QVariant BuscaValorCampo(const QString& campo, const QString& tabela, const QString& campoChave,
                         const QString& valorChave)
{
    auto q = novaConsulta();
    q->SQL().Add(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ") + tabela);
    q->SQL().Add(QStringLiteral("WHERE ") + campoChave + QStringLiteral(" = ") + QuotedStr(valorChave));
    q->Open();
    QVariant valor;
    if (!q->isEmpty()) {
        q->first();
        // campo may be an expression that no field is named after; in that case the first column
        // is used.
        Field* f = q->findField(campo);
        valor = (f ? f : q->field(0))->value();
    }
    q->Close();
    return valor;
}

// Does nothing until a handler is installed.
void CursorEspera(bool espera)
{
    if (ganchoCursor())
        ganchoCursor()(espera);
}

void InstalaCursorEspera(std::function<void(bool)> handler) { ganchoCursor() = std::move(handler); }

// Judged only from local interfaces, without contacting any host. An interface counts when it is
// up, running and not loopback, and has either a non-zero IPv4 address or an IPv6 address that is
// not link-local, loopback or unspecified. The message is empty when connected.
bool VerificaInternet(QString& mensagem)
{
    bool conectado = false;
    ifaddrs* lista = nullptr;
    if (getifaddrs(&lista) == 0) {
        for (const ifaddrs* i = lista; i && !conectado; i = i->ifa_next) {
            if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)
                || !(i->ifa_flags & IFF_RUNNING))
                continue;
            if (i->ifa_addr->sa_family == AF_INET) {
                conectado = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != 0;
            } else if (i->ifa_addr->sa_family == AF_INET6) {
                // a link-local address alone reaches no router
                const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
                conectado = !IN6_IS_ADDR_LINKLOCAL(&a) && !IN6_IS_ADDR_LOOPBACK(&a) && !IN6_IS_ADDR_UNSPECIFIED(&a);
            }
        }
        freeifaddrs(lista);
    }
    mensagem = conectado ? QString() : QStringLiteral("Não há conexão com a Internet");
    return conectado;
}

bool FormAberto(const QString& classe)
{
    // Without an installed query, every form counts as closed.
    if (!ganchoFormAberto())
        return false;
    // "TfmCliente" is the form named "fmCliente"
    const qsizetype t = classe.indexOf(QLatin1Char('T'));
    return ganchoFormAberto()(t < 0 ? classe : classe.mid(t + 1));
}

void InstalaFormAberto(std::function<bool(const QString&)> consulta) { ganchoFormAberto() = std::move(consulta); }

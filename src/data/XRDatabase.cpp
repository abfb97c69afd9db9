/*
 * Holds one Firebird connection: it builds connect parameters from its properties, opens and
 * closes the attachment, and keeps a spare reader attachment and one read fetched ahead of time. A
 * loss, reported from any thread by the attachment's callback, only marks the connection; the
 * reconnect is released later on this object's event loop. Attachment() is the entry point: it
 * checks for a loss and reconnects there. ComecaUso and TerminaUso must bracket work on the
 * attachment, so that nothing is torn down or reopened while a call is still inside it.
 */
#include "data/XRDatabase.h"

#include "data/XRFuncoesDB.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "platform/AppPaths.h"
#include "platform/fb/FbApi.h"

#include <QAbstractEventDispatcher>

namespace {
// Only Database is resolved beside the executable, and only when there is no host; port and wait
// times are copied as set.
fb::ConnectParams parametros(const TXRCustomDatabase &db)
{
    fb::ConnectParams p;
    p.host = db.HostName.trimmed();
    // a local file named without a folder lives beside the program
    p.database = p.host.isEmpty() ? apppaths::resolveBesideExecutable(db.Database.trimmed()) : db.Database.trimmed();
    p.user = db.User.trimmed();
    p.password = db.Password.trimmed();
    p.port = db.Port;
    p.connectTimeoutS = db.EsperaConexaoS;
    p.serverWaitMs = db.EsperaServidorMs;
    p.serverGraceMs = db.GraceServidorMs;
    return p;
}
} // namespace

TXRCustomDatabase::TXRCustomDatabase(QObject *owner)
    : QObject(owner)
{
}

// A transaction it does not own is cut loose here, so that it no longer points at this object once
// it is gone.
TXRCustomDatabase::~TXRCustomDatabase()
{
    try {
        SetConnected(false);
    } catch (...) {
        // teardown never throws
    }
    if (FTransaction && FTransaction != FOwnTransaction)
        FTransaction->SetConnection(nullptr);
    // its destructor asks this connection for its transaction, which it can
    // only answer before QObject's destructor deletes its children
    delete std::exchange(FOwnTransaction, nullptr);
}

// "srv:/dados/base.fdb" gives HostName "srv" and Database "/dados/base.fdb"; under SQLite the
// whole text is the Database. A blank name is stored but leaves HostName and Database as they
// were.
void TXRCustomDatabase::SetDatabaseName(const QString &text)
{
    FDatabaseName = text;
    if (text.trimmed().isEmpty())
        return;
    const int colon = text.indexOf(':');
    if (colon >= 0 && DriverName != QLatin1String("SQLite")) {
        HostName = text.left(colon);
        Database = text.mid(colon + 1).trimmed();
    } else {
        Database = text;
        HostName.clear();
    }
}

// An existing record whose machine name is blank keeps its values; one with a name gets the
// machine name and IP read again.
void TXRCustomDatabase::SetGravaLog(bool value)
{
    GravaLog = value;
    if (value) {
        if (!FDadosGravaLog) {
            FDadosGravaLog = std::make_unique<TXRGravaLog>();
            FDadosGravaLog->NmMaquina = NomeMaquina();
            FDadosGravaLog->NrIP = IPLocal();
        } else if (!FDadosGravaLog->NmMaquina.trimmed().isEmpty()) {
            FDadosGravaLog->NmMaquina = NomeMaquina();
            FDadosGravaLog->NrIP = IPLocal();
        }
    } else {
        FDadosGravaLog.reset();
    }
}

bool TXRCustomDatabase::Connected() const { return FAttachment && FAttachment->connected() && !FAttachment->lost(); }

bool TXRCustomDatabase::ConexaoPerdida() const { return FPerdida || (FAttachment && FAttachment->lost()); }

// HostName "srv", Database "a.fdb", Port 3050 and driver FB give Server=srv, Database=a.fdb,
// Port=3050, Protocol=TCPIP, PageSize=4096; a blank user or password adds no entry.
void TXRCustomDatabase::BuildParams()
{
    FParams.clear();
    if (!HostName.trimmed().isEmpty())
        FParams << QStringLiteral("Server=") + HostName.trimmed();
    FParams << QStringLiteral("Database=") + Database.trimmed();
    if (!User.trimmed().isEmpty())
        FParams << QStringLiteral("User_name=") + User.trimmed();
    if (!Password.trimmed().isEmpty())
        FParams << QStringLiteral("Password=") + Password.trimmed();
    if (Port != 0)
        FParams << QStringLiteral("Port=") + QString::number(Port);
    if (DriverName == QLatin1String("Ora")) {
        FParams << QStringLiteral("AuthMode=NORMAL");
    } else if (DriverName == QLatin1String("FB")) {
        if (!HostName.trimmed().isEmpty())
            FParams << QStringLiteral("Protocol=TCPIP");
        FParams << QStringLiteral("PageSize=4096");
    }
}

// Clearing FPerdida here is what keeps VerificaConexao from reconnecting a connection closed on
// purpose. Opening checks the driver before any connect, and a Firebird error reaches the caller
// as an EDatabaseError with the text meant for the user.
void TXRCustomDatabase::SetConnected(bool value)
{
    if (!value) {
        // closed on purpose: no connect of its own at the next use
        FPerdida = false;
        GravaLog = false;
        // first: ending its read hands the reader back
        FLeituraGuardada.reset();
        FLeitor.reset();
        if (FTransaction)
            FTransaction->ConnectionChanged(false);
        if (FAttachment) {
            try {
                FAttachment->detach();
            } catch (...) {
                // a dead connection is closed either way
            }
            FAttachment.reset();
        }
        return;
    }
    if (Connected())
        return;
    BuildParams();
    ExigeDriverSuportado();
    std::unique_ptr<fb::Attachment> conexao;
    try {
        conexao = Conecta();
    } catch (const fb::Error &e) {
        throw EDatabaseError(TextoAoUsuario(e));
    }
    Adota(std::move(conexao));
}

// Every new attachment gets the loss callback and starts with both loss flags clear; the
// transaction is told that the connection is back.
void TXRCustomDatabase::Adota(std::unique_ptr<fb::Attachment> conexao)
{
    FAttachment = std::move(conexao);
    FAttachment->setOnLost([this] { AoPerder(); });
    FPerdida = false;
    FEscritaPerdida = false;
    if (FTransaction)
        FTransaction->ConnectionChanged(true);
}

// With no event dispatcher on this object's thread nothing could run the queued release, so the
// reconnect is allowed at once.
void TXRCustomDatabase::AoPerder()
{
    // Any thread. The operation that met the loss may go on failing; the
    // next one, started from the event loop, connects again.
    FReligaLiberado = false;
    if (QAbstractEventDispatcher::instance(thread()))
        QMetaObject::invokeMethod(this, [this] { LiberaReligacao(); }, Qt::QueuedConnection);
    else
        FReligaLiberado = true;
}

void TXRCustomDatabase::LiberaReligacao()
{
    // a nested event loop of an operation still running on the connection:
    // its end lets the next turn of the loop do this
    if (FEmUso > 0) {
        FReligaPendente = true;
        return;
    }
    // Marks the connection lost only if the attachment really reports the loss.
    NotaFalha();
    FReligaLiberado = true;
}

// While a use is open only the flag is set; the close waits for a later call with no use open.
void TXRCustomDatabase::MarcaPerdida()
{
    FPerdida = true;
    // a worker may still be inside a call on the attachment or hold its
    // statements: they are freed once it let go
    if (FEmUso > 0)
        return;
    // what the lost transaction held is gone with it: the server rolls it back
    if (FTransaction && FTransaction->EscritaPendente())
        FEscritaPerdida = true;
    // SetConnected(false) clears both loss marks, so they are put back after it: the next use is
    // then told of the loss, and of any write it took with it.
    const bool escrita = FEscritaPerdida;
    SetConnected(false);
    FPerdida = true;
    FEscritaPerdida = escrita;
}

void TXRCustomDatabase::ComecaUso() { ++FEmUso; }

// When the last use ends and a release had been put off, that release is queued again.
void TXRCustomDatabase::TerminaUso()
{
    if (FEmUso > 0)
        --FEmUso;
    if (FEmUso == 0 && std::exchange(FReligaPendente, false))
        QMetaObject::invokeMethod(this, [this] { LiberaReligacao(); }, Qt::QueuedConnection);
}

QString TXRCustomDatabase::MensagemPerdida() const
{
    return fb::lostMessage(fb::connectionString(parametros(*this)));
}

void TXRCustomDatabase::NotaFalha()
{
    if (FAttachment && FAttachment->lost())
        MarcaPerdida();
}

// Until the release has run, or while a use is open, a lost connection only throws its message. A
// failed reconnect marks the loss again and queues a new release, so the next action after the
// event loop tries once more.
void TXRCustomDatabase::VerificaConexao()
{
    if (FAttachment && FAttachment->lost())
        MarcaPerdida();
    if (!FPerdida)
        return;
    if (!FReligaLiberado || FEmUso > 0)
        throw EDatabaseError(MensagemPerdida());
    try {
        SetConnected(true);
    } catch (...) {
        // still out of reach: the next action tries again
        MarcaPerdida();
        AoPerder();
        throw;
    }
}

// A null or unconnected attachment is replaced by a connection of its own, opened from the current
// properties.
void TXRCustomDatabase::AdotaConexao(std::unique_ptr<fb::Attachment> conexao)
{
    SetConnected(false);
    if (!conexao || !conexao->connected()) {
        SetConnected(true);
        return;
    }
    BuildParams();
    ExigeDriverSuportado();
    Adota(std::move(conexao));
}

// Only "FB" passes; "PG", for example, fails with a message naming PostgreSQL.
void TXRCustomDatabase::ExigeDriverSuportado() const
{
    if (DriverName == QLatin1String("FB"))
        return;
    QString nome = DriverName;
    if (DriverName == QLatin1String("Ora"))
        nome = QStringLiteral("Oracle");
    else if (DriverName == QLatin1String("PG"))
        nome = QStringLiteral("PostgreSQL");
    else if (DriverName.isEmpty())
        nome = QStringLiteral("(sem driver)");
    throw EDatabaseError(QStringLiteral("Banco de dados \"%1\" não suportado: este programa acessa somente Firebird.").arg(nome));
}

std::unique_ptr<fb::Attachment> TXRCustomDatabase::Conecta() const
{
    return ConectorLeitor()();
}



// The parameters are copied when the function is made, so it can connect later without reading the
// properties again.
std::function<std::unique_ptr<fb::Attachment>()> TXRCustomDatabase::ConectorLeitor() const
{
    return [p = parametros(*this)] { return fb::Attachment::connect(p); };
}

// Goes through Attachment(), so it may reconnect a lost connection first.
int TXRCustomDatabase::CachePaginas() const
{
    try {
        return Attachment().pageBuffers();
    } catch (const fb::Error &e) {
        throw EDatabaseError(TextoAoUsuario(e));
    }
}

// Only a local database can have this set: a separate attachment opened with the new page count is
// detached at once, and a database with a host is left as it is.
void TXRCustomDatabase::GravaCachePaginas(int paginas) const
{
    fb::ConnectParams p = parametros(*this);
    if (!p.host.isEmpty())
        return;
    p.pageBuffers = paginas;
    try {
        fb::Attachment::connect(p)->detach();
    } catch (const fb::Error &e) {
        throw EDatabaseError(TextoAoUsuario(e));
    }
}

// Hands over the spare reader, which may be null, and leaves none here until DevolveLeitor.
std::unique_ptr<fb::Attachment> TXRCustomDatabase::TomaLeitor()
{
    FLeitorEmUso = true;
    return std::move(FLeitor);
}

void TXRCustomDatabase::DevolveLeitor(std::unique_ptr<fb::Attachment> leitor)
{
    FLeitorEmUso = false;
    // the main connection closed meanwhile: the reader goes with it
    if (Connected() && leitor && leitor->connected())
        FLeitor = std::move(leitor);
}

void TXRCustomDatabase::GuardaLeitura(std::shared_ptr<TLeituraAdiantada> leitura)
{
    FLeituraGuardada = std::move(leitura);
}

// A stored read matching the text and values is taken out even when it no longer serves; a read
// that does not match stays stored.
std::shared_ptr<TLeituraAdiantada> TXRCustomDatabase::TomaLeituraGuardada(const QString &texto,
                                                                          const QVariantList &valores)
{
    if (!FLeituraGuardada || !FLeituraGuardada->Para(texto, valores))
        return nullptr;
    // asked for once: one that no longer serves ends here
    std::shared_ptr<TLeituraAdiantada> l = std::move(FLeituraGuardada);
    return l->Serve(this, texto, valores) ? l : nullptr;
}

// Database and HostName are copied after SetDatabaseName, so they match the source's exactly, even
// where parsing its name would give other values.
void TXRCustomDatabase::GetDatabase(TXRCustomDatabase *source)
{
    if (!source)
        throw EDatabaseError(QStringLiteral("Conexão pai não existe."));
    if (Connected())
        SetConnected(false);
    DriverName = source->DriverName;
    SetDatabaseName(source->DatabaseName());
    Database = source->Database;
    HostName = source->HostName;
    Port = source->Port;
    User = source->User;
    Password = source->Password;
    EsperaConexaoS = source->EsperaConexaoS;
    EsperaServidorMs = source->EsperaServidorMs;
    GraceServidorMs = source->GraceServidorMs;
    try {
        SetConnected(true);
    } catch (const std::exception &e) {
        throw EDatabaseError(QStringLiteral("Erro ao abrir a base ") + '\r' + MensagemExcecao(e));
    }
}

void TXRCustomDatabase::SetTransaction(TXRCustomTransaction *tra)
{
    FTransaction = tra;
    if (tra)
        tra->SetConnection(this);
}

// Made on first use when none was given, and deleted by the destructor.
TXRCustomTransaction *TXRCustomDatabase::Transaction()
{
    if (!FTransaction) {
        FOwnTransaction = new TXRTransaction(this);
        SetTransaction(FOwnTransaction);
    }
    return FTransaction;
}

// Checks for a loss first and may reconnect; the const form only throws when the connection is not
// open.
fb::Attachment &TXRCustomDatabase::Attachment()
{
    VerificaConexao();
    return std::as_const(*this).Attachment();
}

fb::Attachment &TXRCustomDatabase::Attachment() const
{
    if (!Connected())
        throw EDatabaseError(QStringLiteral("Conexão com o banco de dados não está aberta."));
    return *FAttachment;
}

// Start of the program to its login window on the screen, against a minimal
// Qt program that attaches the same database and shows a window (piso_inicio),
// both as processes of their own on an X server of the bench's own (Xvfb).
// Each round starts the floor, then the program, and times each from the
// spawn to the X server's map of its window. Prints every round, the ratio
// and the load. Usage: bench_inicio [scale] (default 1)
#include "MedidasBench.h"
#include "GeraBase.h"
#include "TestDb.h"

#include "data/XREstatisticas.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kRodadas = 5;

struct Falha : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Starts a program with the given environment additions; its process id.
pid_t inicia(const std::vector<std::string> &args, const std::vector<std::string> &ambiente)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string v(*e);
        bool trocada = false;
        for (const std::string &a : ambiente)
            trocada = trocada || v.compare(0, a.find('=') + 1, a, 0, a.find('=') + 1) == 0;
        if (!trocada)
            env.push_back(v);
    }
    env.insert(env.end(), ambiente.begin(), ambiente.end());
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw Falha("cannot start " + args[0]);
    return pid;
}

// Ends a process this bench started and reaps it.
void encerra(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// An X server of the bench's own, ended with the bench.
class ServidorX {
public:
    ServidorX()
    {
        for (int n = 90; n < 140 && m_pid == 0; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_tela = ":" + std::to_string(n);
            m_pid = inicia({"/usr/bin/Xvfb", m_tela, "-screen", "0", "1366x768x24", "-nolisten", "tcp"}, {});
            for (int i = 0; i < 500 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_pid == 0)
            throw Falha("no free X display for Xvfb");
        m_con = xcb_connect(m_tela.c_str(), nullptr);
        for (int i = 0; i < 100 && xcb_connection_has_error(m_con); ++i) {
            xcb_disconnect(m_con);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_con = xcb_connect(m_tela.c_str(), nullptr);
        }
        if (xcb_connection_has_error(m_con))
            throw Falha("cannot reach Xvfb");
        m_raiz = xcb_setup_roots_iterator(xcb_get_setup(m_con)).data->root;
        const uint32_t mascara = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_con, m_raiz, XCB_CW_EVENT_MASK, &mascara);
        xcb_flush(m_con);
    }
    ~ServidorX()
    {
        if (m_con)
            xcb_disconnect(m_con);
        encerra(m_pid);
    }
    const std::string &tela() const { return m_tela; }

    // Milliseconds from now until a top-level window titled `titulo` is
    // (or a caption that starts so) is mapped, while `programa` is started
    // and kept; -1 past the limit.
    double mapeamento(const std::vector<std::string> &programa, const std::string &titulo, int limiteMs = 30000)
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_con))
            free(e); // what earlier rounds left
        QElapsedTimer t;
        t.start();
        const pid_t pid = inicia(programa, {"DISPLAY=" + m_tela, "QT_QPA_PLATFORM=xcb"});
        double r = -1;
        while (r < 0 && t.elapsed() < limiteMs) {
            xcb_generic_event_t *e = xcb_poll_for_event(m_con);
            if (!e) {
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    throw Falha(programa[0] + " ended before its window showed");
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
                const double quando = t.nsecsElapsed() / 1e6;
                const std::string visto = tituloDe(m->window);
                if (visto.rfind(titulo, 0) == 0) // the caption may carry the version
                    r = quando;
                else if (!visto.empty())
                    std::fprintf(stderr, "mapped before the awaited window: \"%s\"\n", visto.c_str());
            }
            free(e);
        }
        encerra(pid);
        return r;
    }

private:
    std::string tituloDe(xcb_window_t w)
    {
        const xcb_get_property_cookie_t c =
            xcb_get_property(m_con, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        xcb_get_property_reply_t *r = xcb_get_property_reply(m_con, c, nullptr);
        std::string s;
        if (r) {
            s.assign(static_cast<const char *>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
            free(r);
        }
        return s;
    }

    std::string m_tela;
    pid_t m_pid = 0;
    xcb_connection_t *m_con = nullptr;
    xcb_window_t m_raiz = 0;
};

int executa(double escala)
{
    const QString modelo = upgradedTemplate();
    ScratchInstall inst;
    installTemplate(inst, modelo);
    if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed())
        throw Falha("preparing the scratch database");
    gerabase::MarcaEmUso(inst.path(QStringLiteral("XR.ini")));
    {
        auto db = inst.connect();
        gerabase::GeraBase(*db, escala);
        AtualizaEstatisticas(*db, {"CLIENTE", "PRODUTO", "PA_ITEN", "TABPRE_PRODUTO", "PEDIDO", "PED_ITEN"});
        db->Transaction()->Commit();
    }
    // the program finds its settings and database beside itself
    const QString pasta = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    const QString original = QDir::cleanPath(pasta + QStringLiteral("/../src/ZIDiradaOffline"));
    const QString copia = inst.path(QStringLiteral("ZIDiradaOffline"));
    if (!QFile::copy(original, copia))
        throw Falha("cannot copy " + original.toStdString());
    QFile::setPermissions(copia, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string piso = QString(pasta + QStringLiteral("/piso_inicio")).toStdString();

    ServidorX x;
    std::vector<double> programa, chao;
    // one untimed run of each: the files in the system's cache for both
    x.mapeamento({piso, inst.dbPath().toStdString()}, "Piso");
    x.mapeamento({copia.toStdString()}, "Login");
    for (int r = 0; r < kRodadas; ++r) {
        chao.push_back(x.mapeamento({piso, inst.dbPath().toStdString()}, "Piso"));
        programa.push_back(x.mapeamento({copia.toStdString()}, "Login"));
        if (chao.back() < 0 || programa.back() < 0)
            throw Falha("round " + std::to_string(r + 1) + ": " + (chao.back() < 0 ? "the floor's" : "the login")
                        + " window never showed");
    }
    std::printf("scale %g, nproc %d, load average %.2f\n", escala, medidas::processadores(), medidas::cargaMaquina());
    medidas::imprimeMeta("start to the login window mapped <= 1.3x the minimal program's window, every round");
    const bool ok = medidas::imprimeRodadas("start to login window mapped", programa, chao, 1.3);
    return medidas::resultadoMetas(ok);
}

} // namespace

int main(int argc, char **argv)
{
    medidas::plataformaPadrao();
    QApplication app(argc, argv);
    const double escala = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 1.0;
    try {
        return executa(escala);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "FAILED: %s\n", e.what());
        return 1;
    }
}

#include "windows/nucleo/Aplicacao.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>

#include <cstdlib>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

// At start-up the engine is loaded on a thread of its own while the login
// window is built. A main window's first show must not wait for that load:
// here a library whose loading takes 1.5 s stands in for the engine.
TEST(InicioCarregador, AMainWindowShowsWhileAnotherThreadLoadsALibrary)
{
    PreparaAnimacoes();
    int canal[2];
    ASSERT_EQ(pipe(canal), 0);
    qputenv("XR_CARGA_LENTA_FD", QByteArray::number(canal[1]));
    void *biblioteca = nullptr;
    std::thread carga([&biblioteca] { biblioteca = dlopen(XR_CARGA_LENTA, RTLD_NOW); });
    char c = 0;
    ASSERT_EQ(read(canal[0], &c, 1), 1); // the loader's lock is held from here

    QElapsedTimer t;
    t.start();
    {
        QMainWindow janela;
        janela.setCentralWidget(new QLabel(QStringLiteral("Acesso ao sistema")));
        janela.show();
        QCoreApplication::processEvents();
    }
    const qint64 decorrido = t.elapsed();
    carga.join();
    ASSERT_NE(biblioteca, nullptr) << dlerror();
    dlclose(biblioteca);
    close(canal[0]);
    close(canal[1]);
    qunsetenv("XR_CARGA_LENTA_FD");
    EXPECT_LT(decorrido, 750) << "the window waited for the library's load";
}

// The font configuration is read on a thread from the first line of main();
// a start that fails before it waits for that thread still exits cleanly.
TEST(InicioCarregador, AStartEndingBeforeItWaitsForTheFontsExitsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            IniciaLeituraFontes();
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    IniciaLeituraFontes();
    AguardaFontes();
    AguardaFontes(); // a second wait finds nothing to wait for
}

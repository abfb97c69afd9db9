#include "windows/nucleo/Aplicacao.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

// At start-up the engine is loaded on a thread of its own while the login
// window is built. A main window's first show must not wait for that load:
// here a library whose loading lasts until the test lets it go stands in
// for the engine. Had the show waited on the loader, the load would have
// ended first (its wait runs out after a minute).
TEST(InicioCarregador, AMainWindowShowsWhileAnotherThreadLoadsALibrary)
{
    PreparaAnimacoes();
    int canal[2], libera[2];
    ASSERT_EQ(pipe(canal), 0);
    ASSERT_EQ(pipe(libera), 0);
    qputenv("XR_CARGA_LENTA_FD", QByteArray::number(canal[1]));
    qputenv("XR_CARGA_LENTA_LIBERA", QByteArray::number(libera[0]));
    void *biblioteca = nullptr;
    std::atomic<bool> carregou{false};
    std::thread carga([&] {
        biblioteca = dlopen(XR_CARGA_LENTA, RTLD_NOW);
        carregou = true;
    });
    char c = 0;
    ASSERT_EQ(read(canal[0], &c, 1), 1); // the loader's lock is held from here

    {
        QMainWindow janela;
        janela.setCentralWidget(new QLabel(QStringLiteral("Acesso ao sistema")));
        janela.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(janela.isVisible());
    }
    const bool carregadaAntes = carregou;
    ASSERT_EQ(write(libera[1], &c, 1), 1);
    carga.join();
    ASSERT_NE(biblioteca, nullptr) << dlerror();
    dlclose(biblioteca);
    for (int fd : {canal[0], canal[1], libera[0], libera[1]})
        close(fd);
    qunsetenv("XR_CARGA_LENTA_FD");
    qunsetenv("XR_CARGA_LENTA_LIBERA");
    EXPECT_FALSE(carregadaAntes) << "the window waited for the library's load";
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

// This test program shows web views in earnest: as a program with web tiles
// would, it asks for the shared contexts before the application object is
// made (gui_tests, which only loads the module, runs without them).
#include "components/NavegadorWeb.h"

#include <QCoreApplication>

namespace {
void preparaAntesDaAplicacao() { PreparaNavegadorWeb(); }
} // namespace
Q_CONSTRUCTOR_FUNCTION(preparaAntesDaAplicacao)

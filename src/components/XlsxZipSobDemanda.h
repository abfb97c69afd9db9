#pragma once
// The spreadsheet writer and the zip reader are opened on first use (an
// export, an update's package), not at start; their functions are defined
// over them in XlsxZipSobDemanda.cpp.

#include <QString>

// Why the spreadsheet library cannot be used; empty when it can.
QString FalhaBibliotecaPlanilha();

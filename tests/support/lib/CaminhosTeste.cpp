/*
 * Returns the source, build and shipped-database paths fixed at compile time.
 */
#include "CaminhosTeste.h"

QString DirFontesTeste() { return QStringLiteral(XR_TEST_SOURCE_DIR); }

QString DirBuildTeste() { return QStringLiteral(XR_TEST_BINARY_DIR); }

QString BaseEnviadaTeste() { return QStringLiteral(XR_SHIPPED_DB); }

#pragma once

#include <QString>

// The source folder, the build folder and the shipped database the tests
// use. Only CaminhosTeste.cpp is compiled with these absolute paths: a
// clone in another folder then finds every other test object in the
// compiler cache.
QString DirFontesTeste();
QString DirBuildTeste();
QString BaseEnviadaTeste();

// The floor of the program's start: a minimal Qt program that attaches the
// database named on its command line through the same engine and shows a
// window. Usage: piso_inicio <database>
#include "platform/fb/FbApi.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: piso_inicio <database>\n");
        return 1;
    }
    fb::ConnectParams p;
    p.database = QString::fromLocal8Bit(argv[1]);
    const auto att = fb::Attachment::connect(p);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Piso"));
    w.resize(400, 300);
    w.show();
    return app.exec();
}

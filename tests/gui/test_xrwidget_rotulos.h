#pragma once

#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

// The texts the chart draws, as it draws them (visible text items of the
// scene, whitespace and line breaks left out), once its layout has run.
inline QStringList textosDesenhados(QChartView &v)
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QStringList textos;
    static const QRegularExpression branco(QStringLiteral("[\\s\\x{2028}\\x{2029}]"));
    for (QGraphicsItem *i : v.scene()->items())
        if (auto *t = qgraphicsitem_cast<QGraphicsTextItem *>(i); t && t->isVisible())
            textos << t->toPlainText().remove(branco);
    return textos;
}

// Each label is drawn whole: none is cut to "..." or left out.
inline void rotulosInteiros(QChartView &v, const QStringList &rotulos)
{
    const QStringList desenhados = textosDesenhados(v);
    for (const QString &d : desenhados)
        EXPECT_FALSE(d.contains(QStringLiteral("...")) || d.contains(QChar(0x2026))) << d.toStdString();
    for (QString r : rotulos)
        EXPECT_TRUE(desenhados.contains(r.remove(QLatin1Char(' ')))) << r.toStdString() << " not drawn; drawn: "
                                                                      << desenhados.join('|').toStdString();
}

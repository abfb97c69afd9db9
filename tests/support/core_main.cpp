#include <QCoreApplication>
#include <gtest/gtest.h>

#include "PastaDoProcesso.h"

int main(int argc, char **argv)
{
    const PastaDoProcesso pasta; // outlives the application and its threads
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

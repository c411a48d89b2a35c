#include "host/TarvelEmbedded/InProcessTransport.h"
#include "platform/app/Application.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Application().SetDisplay(TApplication::Display::Test);
    // The tests link the embedded server; the host loads it (tests/suite, host.ClientLibraries).
    TarvelEmbeddedRegister();
    return RUN_ALL_TESTS();
}

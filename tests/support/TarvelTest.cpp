#include "tests/support/TarvelTest.h"

#include "platform/app/Application.h"

#include <QCoreApplication>

void TarvelTest::TearDown()
{
    QCoreApplication::processEvents();
    const QStringList unexpected = shownMessages();
    EXPECT_TRUE(unexpected.isEmpty()) << "unexpected messages: "
                                      << unexpected.join(QStringLiteral(" | ")).toStdString();
}

QStringList TarvelTest::shownMessages()
{
    QCoreApplication::processEvents();
    return Application().TakeShownMessages();
}

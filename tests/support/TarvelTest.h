#pragma once

#include <QStringList>

class QWidget;

#include <gtest/gtest.h>

// Base of tests that run platform or module code: what the exception display showed is
// recorded, and a message that a test did not take fails it.
class TarvelTest : public ::testing::Test
{
protected:
    void TearDown() override;
    // The messages shown since the last call.
    static QStringList shownMessages();
    // Types text key by key, accents and other non-ASCII characters included (QTest::keyClicks
    // only knows ASCII).
    static void typeText(QWidget *target, const QString &text);
};

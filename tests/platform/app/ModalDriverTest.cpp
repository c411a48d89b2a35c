// The modal helper itself: a dialog that never opens, or opens under another name, fails the
// test that awaited it; two dialogs are told apart by their names.
#include "tests/support/ModalDriver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>

namespace {

constexpr int kShortDeadlineMs = 300;

// Opens a modal dialog with this object name and returns once it has closed.
int runDialog(const QString &objectName)
{
    QDialog dialog;
    dialog.setObjectName(objectName);
    return dialog.exec();
}

TEST(ModalStep, ADialogThatNeverOpensFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ModalStep step(
                QStringLiteral("DlgNunca"), [](QWidget *) {}, kShortDeadlineMs);
            EXPECT_FALSE(step.Wait());
        },
        "DlgNunca was not worked before its deadline (it never opened)");
}

TEST(ModalStep, ADialogNotWaitedForFailsWhenTheStepEnds)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ModalStep step(
                QStringLiteral("DlgNunca"), [](QWidget *) {}, kShortDeadlineMs);
        },
        "DlgNunca was not worked");
}

TEST(ModalStep, AnotherDialogIsNotTakenForTheAwaitedOneAndIsClosedAtTheDeadline)
{
    EXPECT_NONFATAL_FAILURE(
        {
            bool worked = false;
            ModalStep step(
                QStringLiteral("DlgEsperado"), [&](QWidget *) { worked = true; }, kShortDeadlineMs);
            EXPECT_EQ(runDialog(QStringLiteral("DlgOtro")), QDialog::Rejected);
            EXPECT_FALSE(step.Wait());
            EXPECT_FALSE(worked);
        },
        "(DlgOtro was open instead)");
}

TEST(ModalStep, TwoDialogsAreEachWorkedByTheirOwnStep)
{
    QStringList worked;
    ModalStep first(QStringLiteral("DlgPrimero"), [&](QWidget *dialog) {
        worked << dialog->objectName();
        static_cast<QDialog *>(dialog)->accept();
    });
    ModalStep second(QStringLiteral("DlgSegundo"),
                     [&](QWidget *dialog) { worked << dialog->objectName(); });
    EXPECT_EQ(runDialog(QStringLiteral("DlgSegundo")), QDialog::Rejected);
    EXPECT_EQ(runDialog(QStringLiteral("DlgPrimero")), QDialog::Accepted);
    EXPECT_TRUE(first.Wait());
    EXPECT_TRUE(second.Wait());
    EXPECT_EQ(worked, (QStringList{QStringLiteral("DlgSegundo"), QStringLiteral("DlgPrimero")}));
}

} // namespace

#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZNotas.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "tests/support/ModalDriver.h"
#include "window/UNmDrdoc.h"

#include <QLabel>
#include <QTest>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);

class WindowTexts : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        // A fatal failure in SetUp makes the test body be skipped, so the tests can use window()
        // and the located record without checking them again.
        ASSERT_TRUE(loadWindow());
        ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    }

    QString gridText(int column) const
    {
        const TDBGridModel *model = window()->DBGFrm->GridModel();
        return model->data(model->index(model->CurrentRow(), column), Qt::DisplayRole).toString();
    }
};

TEST_F(WindowTexts, FixedWidthTextShowsWithoutItsPaddingAndGoesBackUnchanged)
{
    const QVariant stored = value("NRO_CONT");
    ASSERT_EQ(stored.toString().size(), 12) << "the contract arrives padded to its width";
    EXPECT_EQ(window()->DBENroCont->text(), kFirstContract);
    EXPECT_EQ(gridText(3), kFirstContract);

    // The clerk retypes the contract's last character and another field: the contract goes
    // back as it was read.
    QTest::mouseClick(window()->DBENroCont, Qt::LeftButton);
    QTest::keyClick(window()->DBENroCont, Qt::Key_End);
    QTest::keyClick(window()->DBENroCont, Qt::Key_Backspace);
    QTest::keyClicks(window()->DBENroCont, kFirstContract.right(1));
    QTest::keyClick(window()->DBENroCont, Qt::Key_Tab);
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(value("NRO_CONT"), stored);
    const QVariantMap row = serverRow(1, demo::kEmployeeWithContracts, kFirstContract);
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value("NRO_CONT"), stored);
    EXPECT_EQ(row.value("COD_CADO"), QVariant(5));
    EXPECT_EQ(row.value("ACT_ESTA").toString(), QStringLiteral("M"));
    EXPECT_EQ(window()->DBENroCont->text(), kFirstContract);
}

TEST_F(WindowTexts, NotesNameTheFieldByItsLabel)
{
    QString key;
    // The step has to exist before the click, because it reads the label while the dialog is open.
    ModalStep notes(QStringLiteral("FrmNotas"), [&](QWidget *dialog) {
        key = dialog->findChild<QLabel *>(QStringLiteral("LblLlave"))->text();
    });
    QTest::mouseClick(window()->ZNtsCodEmpl, Qt::LeftButton);
    ASSERT_TRUE(notes.Wait());
    EXPECT_EQ(key, QStringLiteral("Identificación = 79845123"));
}

TEST_F(WindowTexts, NotesWithoutAKeySayWhichFieldByItsLabel)
{
    // A new record has no employee code yet, so the notes button has no key to work with.
    click(nbInsert);
    QTest::mouseClick(window()->ZNtsCodEmpl, Qt::LeftButton);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral(
                                   "No hay un valor de Identificación para asociar la nota.")});
    click(nbCancel);
}

} // namespace

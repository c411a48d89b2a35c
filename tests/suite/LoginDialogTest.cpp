/*
 * Drives the login dialog as a clerk would, with keys and clicks, and checks its messages, focus
 * and result. Login takes two steps: an accepted password enables the list of companies, and a
 * second confirmation closes the dialog, after which apply() copies the choice into the options.
 * The fixture shows a dialog that has a reachable server and a user but no password. Tests that
 * need another starting point destroy it and build their own.
 */
#include "suite/LoginDialog.h"
#include "suite/HostOptions.h"
#include "tests/support/TarvelTest.h"
#include "tests/support/TestDatabase.h"

#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/app/Exception.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

namespace {

class Login : public TarvelTest
{
protected:
    void SetUp() override
    {
        options.server = database.serverParameter();
        options.user = TestDatabase::user();
        dialog = std::make_unique<LoginDialog>(options, QString());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    template <class T> T *child(const char *name) const
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }
    // The clerk types a password and presses Enter, as at the keyboard.
    void tryPassword(const QString &password)
    {
        auto *edit = child<QLineEdit>("EdtClave");
        edit->setFocus();
        // Whatever an earlier try left in the field is replaced, not added to.
        edit->selectAll();
        QTest::keyClicks(edit, password);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void clickOk()
    {
        QTest::mouseClick(child<QDialogButtonBox>("BtnsLogin")->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    }
    QString message() const { return child<QLabel>("LblMensaje")->text(); }

    TestDatabase database;
    HostOptions options;
    std::unique_ptr<LoginDialog> dialog;
};

TEST_F(Login, AWrongPasswordIsSaidAndTheClerkTriesAgain)
{
    auto *companies = child<QComboBox>("CmbEmpresa");
    EXPECT_FALSE(companies->isEnabled()) << "no company before the password is accepted";
    tryPassword(QStringLiteral("equivocada"));
    EXPECT_TRUE(dialog->isVisible());
    // One of three tries is used, so two remain.
    EXPECT_EQ(message(), QStringLiteral("Usuario o contraseña no válidos. Quedan 2 intentos."));
    EXPECT_TRUE(child<QLineEdit>("EdtClave")->text().isEmpty());
    // The emptied password field has the focus again, so the clerk can type at once.
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("EdtClave"));
    EXPECT_FALSE(companies->isEnabled());

    // The right password does not close the dialog yet; it opens the second step.
    tryPassword(TestDatabase::password());
    EXPECT_TRUE(dialog->isVisible()) << "the company is chosen before the dialog closes";
    ASSERT_TRUE(companies->isEnabled());
    // The user's companies as the server lists them, not a typed code.
    QStringList listed;
    // The item data holds the company's code, whatever text the list displays.
    for (int i = 0; i < companies->count(); ++i)
        listed << companies->itemData(i).toString();
    EXPECT_EQ(listed, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(QApplication::focusWidget(), companies);
    // One step down from company 1 selects company 2, which apply() must then put into the
    // options.
    QTest::keyClick(companies, Qt::Key_Down);
    clickOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    dialog->apply(options);
    EXPECT_EQ(options.company, QStringLiteral("2"));
    EXPECT_EQ(dialog->password(), TestDatabase::password());
}

TEST_F(Login, ThreeWrongPasswordsEndTheProgram)
{
    tryPassword(QStringLiteral("uno"));
    tryPassword(QStringLiteral("dos"));
    // The second failure leaves one try, and the message changes to the singular.
    EXPECT_EQ(message(), QStringLiteral("Usuario o contraseña no válidos. Queda 1 intento."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->triesExhausted());
    tryPassword(QStringLiteral("tres"));
    // The third failure closes the dialog by itself, as rejected. triesExhausted() lets the caller
    // tell this from a clerk who cancelled.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->triesExhausted());
    EXPECT_EQ(LoginDialog::triesExhaustedMessage(),
              QStringLiteral("Se agotaron los 3 intentos de ingreso; el programa se cerrará."));
}

TEST_F(Login, AServerThatCannotBeReachedUsesUpNoTry)
{
    auto *server = child<QLineEdit>("EdtServidor");
    server->setText(QStringLiteral("no-es-un-servidor"));
    // Makes as many attempts as would use up all tries if they counted. The password is right, but
    // no server can be asked about it.
    for (int i = 0; i < LoginDialog::kMaxTries; ++i)
        tryPassword(TestDatabase::password());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->triesExhausted());
    EXPECT_EQ(message(),
              QStringLiteral("No se reconoce el servidor de aplicaciones 'no-es-un-servidor'."));
    // The focus goes to the server field, where the mistake is, and not to the password.
    EXPECT_EQ(QApplication::focusWidget(), server);

    server->setText(database.serverParameter());
    // The first password that a server really refuses leaves two tries, which shows that the
    // failed connections before it took none.
    tryPassword(QStringLiteral("equivocada"));
    EXPECT_EQ(message(), QStringLiteral("Usuario o contraseña no válidos. Quedan 2 intentos."));
}

TEST_F(Login, TheStartCompanyIsPreselected)
{
    // The fixture's dialog was built before the company was set, so a new one has to read the
    // options.
    dialog.reset();
    options.company = QStringLiteral("3");
    dialog = std::make_unique<LoginDialog>(options, TestDatabase::password());
    dialog->show();
    // The password came in through the constructor, so the first click submits it and the second
    // confirms the company already selected.
    clickOk();
    ASSERT_TRUE(child<QComboBox>("CmbEmpresa")->isEnabled());
    clickOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    dialog->apply(options);
    EXPECT_EQ(options.company, QStringLiteral("3"));
}

// The embedded default before its database exists: the dialog says what the first login does,
// and the password typed then is DEMO's from then on.
TEST_F(Login, TheFirstRunSaysThatThePasswordTypedBecomesDemos)
{
    dialog.reset();
    QFile::remove(SDCOMConnection::DefaultDatabaseFile());
    // Removes the database also when an assertion ends the test early; otherwise the next run
    // would not be a first run.
    const auto removeDatabase =
        qScopeGuard([] { QFile::remove(SDCOMConnection::DefaultDatabaseFile()); });
    // Default options name no server, which makes the dialog use the embedded database.
    dialog = std::make_unique<LoginDialog>(HostOptions{}, QString());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto *firstRun = child<QLabel>("LblPrimeraVez");
    EXPECT_TRUE(firstRun->isVisible());
    EXPECT_EQ(firstRun->text(), LoginDialog::firstRunMessage());
    EXPECT_TRUE(firstRun->text().contains(SDCOMConnection::DefaultDatabaseFile()));
    EXPECT_EQ(child<QLineEdit>("EdtUsuario")->text(), QStringLiteral("DEMO"));
    // The notice follows the text of the server field: hidden once another server is entered, back
    // when the field is cleared.
    child<QLineEdit>("EdtServidor")->setText(database.serverParameter());
    EXPECT_FALSE(firstRun->isVisible()) << "another server has its own users";
    child<QLineEdit>("EdtServidor")->clear();
    EXPECT_TRUE(firstRun->isVisible());

    tryPassword(QStringLiteral("la-primera"));
    ASSERT_TRUE(child<QComboBox>("CmbEmpresa")->isEnabled()) << message().toStdString();
    EXPECT_FALSE(firstRun->isVisible());
    // The first login itself created the database file.
    EXPECT_TRUE(QFile::exists(SDCOMConnection::DefaultDatabaseFile()));
    clickOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // New connections without a server parameter open the same default database. They show that
    // the typed password was stored: it is accepted again, and a different one is refused.
    SDCOMConnection again;
    EXPECT_FALSE(again.FirstRun());
    EXPECT_NO_THROW(again.Login(QStringLiteral("DEMO"), QStringLiteral("la-primera")));
    SDCOMConnection wrong;
    EXPECT_THROW(wrong.Login(QStringLiteral("DEMO"), QStringLiteral("otra")), Exception);
}

TEST_F(Login, TheTitleDoesNotRepeatTheProgramsName)
{
    // The window system adds the program's name after the title.
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvel"));
    EXPECT_FALSE(dialog->windowTitle().contains(QStringLiteral("Tarvel")))
        << dialog->windowTitle().toStdString();
    // An empty title would pass the check above without proving anything.
    EXPECT_FALSE(dialog->windowTitle().isEmpty());
}

} // namespace

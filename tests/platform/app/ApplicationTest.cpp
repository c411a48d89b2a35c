/*
 * Exercises the application object: creating modules and forms, linking their components by name,
 * reporting errors thrown in event handlers, and answering message boxes from a queue.
 * LinkingModule asks in its constructor for a component of TargetForm, so the tests create the
 * module first and watch the link appear when the form is built. Since CreateForm builds the form
 * itself, a test steers it through static members set beforehand. TearDown frees what the
 * application owns and resets those statics, which would otherwise carry over into the next test.
 */
#include "platform/app/Application.h"
#include "platform/app/EventGuard.h"
#include "platform/app/Exception.h"
#include "platform/app/Forms.h"
#include "platform/app/MessageDlg.h"
#include "tests/support/TarvelTest.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// A data module whose component links to a form's component by name.
class LinkingModule : public TDataModule
{
public:
    LinkingModule()
    {
        setObjectName(QStringLiteral("DtmLinking"));
        // The link is named by the form's object name, a dot and the component's object name. It
        // may be requested before that form exists: the callback runs once the target is there.
        Application().RequestLink(this, QStringLiteral("FrmTarget.Connection"),
                                  [this](QObject *target) { connection = target; });
    }
    QPointer<QObject> connection;
    bool connectionSeenAtCreate = false;
};

class TargetForm : public TForm
{
public:
    static inline bool failCreate = false;
    // Points at a test's local QPointer, so it must not be left set once that test has ended.
    static inline QPointer<LinkingModule> *module = nullptr;

    TargetForm()
    {
        setObjectName(QStringLiteral("FrmTarget"));
        auto *connection = new QObject(this);
        connection->setObjectName(QStringLiteral("Connection"));
    }
    void FormCreate(QObject *) override
    {
        // The links to this form's components are made before its creation handler runs.
        linkedAtCreate = module && *module && (*module)->connection;
        if (failCreate)
            throw Exception(QStringLiteral("No se pudo crear la forma."));
    }
    bool linkedAtCreate = false;
};

class ApplicationObject : public TarvelTest
{
protected:
    void TearDown() override
    {
        Application().FreeAll();
        TargetForm::failCreate = false;
        TargetForm::module = nullptr;
        TarvelTest::TearDown();
    }
};

TEST_F(ApplicationObject, CreateFormLinksByNameBeforeTheCreationHandler)
{
    QPointer<LinkingModule> module;
    QPointer<TargetForm> form;
    TargetForm::module = &module;
    Application().CreateForm(module);
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->connection.isNull());
    Application().CreateForm(form);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->linkedAtCreate);
    EXPECT_EQ(module->connection, form->findChild<QObject *>(QStringLiteral("Connection")));
    // The owner list keeps the order of creation.
    EXPECT_EQ(Application().Components(), (QList<QObject *>{module.data(), form.data()}));

    delete form.data();
    // A freed object leaves the owner list, and the link into it is cleared.
    EXPECT_EQ(Application().Components(), QList<QObject *>{module.data()});
    EXPECT_TRUE(module->connection.isNull());
}

TEST_F(ApplicationObject, FailingCreationHandlerFreesTheObjectAndLeavesTheReferenceEmpty)
{
    QPointer<LinkingModule> module;
    QPointer<TargetForm> form;
    Application().CreateForm(module);
    TargetForm::failCreate = true;
    try {
        Application().CreateForm(form);
        // Reached only if CreateForm returns normally; without it a swallowed error would let the
        // test go on unnoticed.
        ADD_FAILURE() << "the creation handler's failure did not reach the caller";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No se pudo crear la forma."));
    }
    EXPECT_TRUE(form.isNull());
    // The form existed long enough to be linked before its handler threw, so freeing it must also
    // clear the link in the module.
    EXPECT_TRUE(module->connection.isNull());
    EXPECT_EQ(Application().Components(), QList<QObject *>{module.data()});
}

TEST_F(ApplicationObject, ConnectedSlotFailureIsShownAfterTheEventWithFocusRestored)
{
    QWidget frame;
    frame.resize(200, 100);
    auto *edit = new QLineEdit(&frame);
    auto *button = new QPushButton(QStringLiteral("Ir"), &frame);
    button->move(0, 40);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // A plain std::runtime_error is thrown, not the program's Exception: its what() text is what
    // gets shown. The edit passed here has the focus again afterwards.
    Connect(button, &QPushButton::clicked, edit,
            [] { throw std::runtime_error("fallo del servidor"); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("fallo del servidor")});
    EXPECT_TRUE(edit->hasFocus());

    bool restored = false;
    // An int carries no text, so the general message is shown. GuardEvent returns false and still
    // runs the restoring callback.
    EXPECT_FALSE(GuardEvent(
        edit, [] { throw 42; }, [&] { restored = true; }));
    EXPECT_TRUE(restored);
    // Only the new message is listed, so the earlier call to shownMessages also emptied the list.
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("Error desconocido.")});
}

TEST_F(ApplicationObject, MessageBoxesTakeTheTestsAnswers)
{
    // The answer has to be queued before the box is raised. It is Yes while the default is No, so
    // getting Yes proves the queue was used.
    QueueMessageAnswer(QMessageBox::Yes);
    EXPECT_EQ(MessageDlg(QStringLiteral("¿Borrar el registro?"), QMessageBox::Question,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::Yes);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{QStringLiteral("¿Borrar el registro?")});
    // With no answer queued the box is unexpected: it is reported and gets the default.
    EXPECT_EQ(MessageDlg(QStringLiteral("¿Otra vez?"), QMessageBox::Question,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("unexpected message box: ¿Otra vez?")});
}

} // namespace

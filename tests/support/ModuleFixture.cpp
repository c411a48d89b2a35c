/*
 * Gives the module's tests a loaded window, ways to work it by mouse and keyboard, and a second
 * client that looks at the server's data or changes it behind the window's back. Each test gets
 * its own database, which the window reaches directly or, after serveOverHttp(), through a local
 * HTTP server over the same file. The second client connects directly in both cases, so it works
 * while the HTTP server is stopped.
 */
#include "tests/support/ModuleFixture.h"

#include "appserver/HttpServer.h"
#include "appserver/Service.h"
#include "data/DNmDrdoc.h"
#include "entry/ModuleLifetime.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "platform/app/Application.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

#include <QTest>
#include <QToolButton>

ModuleFixture::ModuleFixture() = default;

ModuleFixture::~ModuleFixture() = default;

void ModuleFixture::SetUp()
{
    m_database = std::make_unique<TestDatabase>();
}

// The order matters: the module unloads while its frame and server still exist, and the HTTP
// server goes before the service it refers to. The check for leftover components comes when all of
// them are gone.
void ModuleFixture::TearDown()
{
    moduleLifetime().Unload();
    m_frame.reset();
    m_second.reset();
    stopServer();
    m_service.reset();
    EXPECT_TRUE(Application().Components().isEmpty());
    TarvelTest::TearDown();
}

// Returns false when the module gives no window or the frame is not exposed in time. Call
// serveOverHttp() before this if the window is to use HTTP, because the server's address is read
// here.
bool ModuleFixture::loadWindow(const QString &company, const QString &filter)
{
    LoadParameters parameters;
    parameters.protocol = u"DCOM";
    parameters.server = serverParameter().toStdU16String();
    parameters.user = TestDatabase::user().toStdU16String();
    parameters.password = TestDatabase::password().toStdU16String();
    parameters.company = company.toStdU16String();
    parameters.filter = filter.toStdU16String();
    parameters.versionAndDate = u"1.0;22/12/2026";
    if (moduleLifetime().Load(parameters) == 0)
        return false;
    m_frame = std::make_unique<QWidget>();
    window()->setParent(m_frame.get());
    window()->move(0, 0);
    // Giving a widget a new parent hides it, so it has to be shown again.
    window()->show();
    m_frame->resize(866, 305);
    // The frame has no layout that would resize the window, so the module is told the same size
    // itself.
    moduleLifetime().CambiarTamano(866, 305);
    m_frame->show();
    return QTest::qWaitForWindowExposed(m_frame.get());
}

TFrmNmDrdoc *ModuleFixture::window() const
{
    return FrmNmDrdoc();
}

TDataSet *ModuleFixture::relation() const
{
    return DtmNmDrdoc()->QryNmDrdoc;
}

QVariant ModuleFixture::value(const char *field) const
{
    return relation()->FieldByName(QLatin1String(field))->Value();
}

void ModuleFixture::click(TNavigateBtn button)
{
    QToolButton *control = window()->ZNvgdrFrm->Button(button);
    // A disabled button is recorded as a failure, but the click is still sent.
    EXPECT_TRUE(control->isEnabled()) << "navigator button " << int(button) << " is disabled";
    QTest::mouseClick(control, Qt::LeftButton);
}

// Types into the field without clearing it; clearAndType() is for replacing its text.
void ModuleFixture::typeInto(TDBEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void ModuleFixture::clearAndType(TDBEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    // End, then Shift+Home, selects the whole text whatever the cursor's position, and Delete
    // empties the field.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The values must stand in the same order as the field names; both have to match.
bool ModuleFixture::locate(double employee, const QString &contract)
{
    return relation()->Locate(QStringLiteral("COD_EMPL;NRO_CONT"),
                              QVariantList{employee, contract});
}

// Opens the service on the database file that the second client uses, so both see the same
// records.
void ModuleFixture::serveOverHttp()
{
    m_service = tarvel::appserver::Service::open(("sqlite:" + m_database->path()).toStdString());
    restartServer();
}

void ModuleFixture::stopServer()
{
    if (m_http) {
        m_http->stop();
        m_http.reset();
    }
}

// Needs the service from serveOverHttp(). The port that start() returned is kept and asked for
// again, so a window loaded earlier finds the restarted server at the same address.
void ModuleFixture::restartServer()
{
    tarvel::appserver::HttpServerOptions options;
    options.port = m_port;
    options.threads = 2;
    m_http = std::make_unique<tarvel::appserver::HttpServer>(*m_service, options);
    m_port = m_http->start();
}

QString ModuleFixture::serverParameter() const
{
    // Goes by the service and not by the running server, so the HTTP address stays the answer
    // while the server is stopped.
    return m_service ? QStringLiteral("127.0.0.1:%1").arg(m_port) : m_database->serverParameter();
}

SDCOMConnection &ModuleFixture::secondClient()
{
    if (!m_second) {
        m_second = std::make_unique<SDCOMConnection>();
        m_second->SetServerParameter(m_database->serverParameter()); // always reachable
        m_second->Login(TestDatabase::otherUser(), TestDatabase::password());
    }
    return *m_second;
}

// Returns the stored row as field names and values, or an empty map when there is none, which is
// how a deleted row shows.
QVariantMap ModuleFixture::serverRow(int company, double employee, const QString &contract)
{
    SClientDataSet rows;
    rows.SetProviderName(QStringLiteral("DtsPNmDrdoc"));
    rows.SetRemoteServer(&secondClient());
    rows.SQL() = QStringList{QStringLiteral("SELECT * FROM NM_DRDOC"),
                             QStringLiteral("WHERE COD_EMPR = %1 AND COD_EMPL = %2 AND "
                                            "NRO_CONT = '%3'")
                                 .arg(company)
                                 .arg(qint64(employee))
                                 .arg(contract)};
    rows.Open();
    QVariantMap row;
    if (!rows.IsEmpty()) {
        for (TField *field : rows.Fields())
            row.insert(field->FieldName(), field->Value());
    }
    return row;
}

// Finds the row by employee and contract alone, without regard to the company. The change stays in
// this client until ApplyUpdates() sends it. A failed assertion ends this function but not the
// calling test.
void ModuleFixture::onServer(double employee, const QString &contract,
                             const std::function<void(SClientDataSet &)> &change)
{
    SClientDataSet rows;
    rows.SetProviderName(QStringLiteral("DtsPNmDrdoc"));
    rows.SetRemoteServer(&secondClient());
    rows.SQL() = QStringList{QStringLiteral("SELECT * FROM NM_DRDOC")};
    rows.Open();
    ASSERT_TRUE(rows.Locate(QStringLiteral("COD_EMPL;NRO_CONT"), QVariantList{employee, contract}));
    change(rows);
    ASSERT_EQ(rows.ApplyUpdates(0), 0);
}

void ModuleFixture::changeOnServer(double employee, const QString &contract, const char *field,
                                   const QVariant &newValue)
{
    // Post() completes the edit in the client's rows; onServer() then sends it to the server.
    onServer(employee, contract, [&](SClientDataSet &rows) {
        rows.Edit();
        rows.FieldByName(QLatin1String(field))->SetValue(newValue);
        rows.Post();
    });
}

void ModuleFixture::deleteOnServer(double employee, const QString &contract)
{
    // The deletion, too, reaches the server when onServer() applies the updates.
    onServer(employee, contract, [](SClientDataSet &rows) { rows.Delete(); });
}

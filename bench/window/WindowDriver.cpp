/*
 * Plays the host and the clerk for the module's window: loads the module, embeds its window in a
 * frame and sends it keys and clicks through QTest. Load comes first, then ShowInFrame, then the
 * actions. Window, grid and relation are looked up anew at each call, so the driver keeps no
 * pointer to them across an Unload. The actions don't wait for the work they queue; SettleEvents
 * does that, which lets a caller time the two apart.
 */
#include "bench/window/WindowDriver.h"

#include "data/DNmDrdoc.h"
#include "entry/ModuleLifetime.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "platform/app/Application.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGridModel.h"
#include "window/UNmDrdoc.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

namespace {

// The size decides how many rows are laid out and painted, so figures taken at another size can't
// be compared with these.
constexpr int kFrameWidth = 866;
constexpr int kFrameHeight = 305;

} // namespace

void SettleEvents()
{
    // Zero-time timers (the views' delayed layouts) and the paint they ask for take a few passes.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        // Returns once nothing is pending instead of waiting for more, so settling adds no idle
        // time to a sample.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void UseOffscreenUnlessSet()
{
    // A variable set to an empty text counts as unset here; a platform that is named stays, for
    // example to watch the run on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void PrepareBenchProcess()
{
    QStandardPaths::setTestModeEnabled(true);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    Application().SetDisplay(TApplication::Display::Test);
}

void ShowTheHostsLoginOnce()
{
    // The rows' widgets become children of the dialog through its layout and go with it when the
    // function returns.
    QDialog login;
    auto *layout = new QFormLayout(&login);
    layout->addRow(QStringLiteral("Usuario"), new QLineEdit(QStringLiteral("DEMO")));
    layout->addRow(QStringLiteral("Empresa"), new QComboBox);
    layout->addRow(new QPushButton(QStringLiteral("Aceptar")));
    login.show();
    if (!QTest::qWaitForWindowExposed(&login))
        throw std::runtime_error("the login dialog was never exposed");
    SettleEvents();
}

TWindowDriver::~TWindowDriver()
{
    Unload();
}

void TWindowDriver::Load(const QString &server, const QString &password)
{
    LoadParameters parameters;
    parameters.protocol = u"DCOM";
    parameters.alias = u"TarvelAlias";
    parameters.server = server.toStdU16String();
    parameters.user = u"DEMO";
    parameters.password = password.toStdU16String();
    parameters.company = u"1";
    parameters.versionAndDate = u"1.0;22/12/2026";
    // Set before the call, so that a load that fails halfway is still unloaded by Unload or the
    // destructor.
    m_loaded = true;
    if (moduleLifetime().Load(parameters) == 0 || !Window())
        throw std::runtime_error("the module's load returned no window");
}

void TWindowDriver::ShowInFrame()
{
    // As the host's frame does: no layout, the window sized through the module.
    m_frame = std::make_unique<QWidget>();
    // setParent hides a widget, so show() has to follow it. The frame now owns the window, which
    // matters for the order in Unload.
    Window()->setParent(m_frame.get());
    Window()->move(0, 0);
    Window()->show();
    m_frame->resize(kFrameWidth, kFrameHeight);
    // Without a layout the frame's resize leaves its child as it was; the module has to be told
    // the size.
    moduleLifetime().CambiarTamano(kFrameWidth, kFrameHeight);
    m_frame->show();
    if (!QTest::qWaitForWindowExposed(m_frame.get()))
        throw std::runtime_error("the host frame was never exposed");
}

// The module goes first, while the frame still stands: resetting the frame first would delete the
// window, its child, under the module. A second call, such as the destructor's after an explicit
// one, skips the module.
void TWindowDriver::Unload()
{
    if (m_loaded)
        moduleLifetime().Unload();
    m_loaded = false;
    m_frame.reset();
    SettleEvents();
}

void TWindowDriver::SaveScreenshot(const QString &file) const
{
    if (!m_frame || !m_frame->grab().save(file, "PNG"))
        throw std::runtime_error("cannot write the screenshot " + file.toStdString());
}

TFrmNmDrdoc *TWindowDriver::Window() const
{
    return FrmNmDrdoc();
}

TTarvelDBgrid *TWindowDriver::Grid() const
{
    return Window()->DBGFrm;
}

SClientDataSet *TWindowDriver::Relation() const
{
    return DtmNmDrdoc()->QryNmDrdoc;
}

int TWindowDriver::TopRow() const
{
    // rowAt takes a height within the viewport, so 0 means the topmost visible row; it gives -1
    // when no row is there.
    return Grid()->rowAt(0);
}

void TWindowDriver::PressInGrid(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(Grid(), Qt::Key(key), modifiers);
}

void TWindowDriver::ClickNavigator(TNavigateBtn button)
{
    QToolButton *control = Window()->ZNvgdrFrm->Button(button);
    // A disabled button ignores the click, which would pass as a very fast step; raising keeps
    // such a sample out of the figures.
    if (!control->isEnabled())
        throw std::runtime_error("navigator button " + std::to_string(int(button)) +
                                 " is disabled");
    QTest::mouseClick(control, Qt::LeftButton);
}

void TWindowDriver::ClickColumnTitle(const QString &fieldName)
{
    const TDBGridModel *model = Grid()->GridModel();
    for (int column = 0; column < model->columnCount(); ++column) {
        const TField *field = model->ColumnField(column);
        if (!field || field->FieldName() != fieldName)
            continue;
        QHeaderView *header = Grid()->horizontalHeader();
        // The section's position already allows for horizontal scrolling; the click lands 4 pixels
        // inside its left edge, at half the header's height.
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
        return;
    }
    throw std::runtime_error("the grid shows no column " + fieldName.toStdString());
}

void TWindowDriver::StepCompany(bool down)
{
    QTest::keyClick(Window()->cmbEmpresa, down ? Qt::Key_Down : Qt::Key_Up);
}

void TWindowDriver::TypeIdentification(const QString &code)
{
    QTest::keyClicks(Window()->DBECodEmpl, code);
}

void TWindowDriver::PressEnterInIdentification()
{
    QTest::keyClick(Window()->DBECodEmpl, Qt::Key_Return);
}

void TWindowDriver::ReplaceCategory(const QString &code)
{
    TDBEdit *edit = Window()->DBECodCado;
    QTest::mouseClick(edit, Qt::LeftButton);
    // End and then Shift+Home select the whole text, so the typed code replaces it: "2" over "3"
    // gives "2" and not "32".
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClicks(edit, code);
    QTest::keyClick(edit, Qt::Key_Return);
}

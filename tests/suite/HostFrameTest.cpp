#include "suite/HostFrame.h"
#include "platform/ui/DBGrid.h"
#include "suite/HostOptions.h"
#include "suite/ModuleLibrary.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TarvelTest.h"
#include "tests/support/TestDatabase.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The module's library as the host loads it: by path, through its exports.
const ModuleLibrary &moduleLibrary()
{
    // Built on the first call and never deleted, so the library stays loaded until the process
    // ends and all tests here share it.
    static const auto *library = new ModuleLibrary(QStringLiteral(CNMDRDOC_LIBRARY));
    return *library;
}

class Frame : public TarvelTest
{
protected:
    void SetUp() override
    {
        HostOptions options;
        options.server = database.serverParameter();
        options.user = TestDatabase::user();
        options.company = QStringLiteral("1");
        const std::uint32_t handle = moduleLibrary().load(options, TestDatabase::password());
        // A zero handle means that loading failed; the messages shown meanwhile are printed to
        // tell why.
        ASSERT_NE(handle, 0u) << shownMessages().join(QLatin1Char('\n')).toStdString();
        window = QWidget::find(WId(handle));
        ASSERT_NE(window, nullptr);
        frame = std::make_unique<HostFrame>(moduleLibrary(), window);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        grid = window->findChild<TDBGrid *>(QStringLiteral("DBGFrm"));
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override
    {
        // The frame is null when SetUp() stopped early. The library object outlives the test, so
        // the window has to be unloaded here before the next test loads its own.
        if (frame)
            frame->unloadModule();
        frame.reset();
        TarvelTest::TearDown();
    }

    void resizeFrame(int width, int height)
    {
        frame->resize(width, height);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->size() == QSize(width, height); }));
        QCoreApplication::processEvents();
    }
    // The host's own menu above the window.
    int menu() const { return frame->menuBar()->height(); }
    QRect inWindow(const char *name) const
    {
        auto *child = window->findChild<QWidget *>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child ? QRect(child->mapTo(window, QPoint(0, 0)), child->size()) : QRect();
    }
    // Every part of the window is inside it and none covers another.
    void expectNoOverlap() const
    {
        const QRect toolbar = inWindow("PnlHerramientas");
        const QRect records = inWindow("ScBFrm");
        const QRect rows = inWindow("DBGFrm");
        EXPECT_LE(toolbar.bottom(), records.top());
        EXPECT_LE(records.bottom(), rows.top());
        EXPECT_TRUE(window->rect().contains(rows)) << rows.bottom() << " " << window->height();
        EXPECT_GE(grid->VisibleRowCount(), 4);
    }

    TestDatabase database;
    QWidget *window = nullptr;
    std::unique_ptr<HostFrame> frame;
    TDBGrid *grid = nullptr;
};

TEST_F(Frame, OpensAtTheWindowsDesignSize)
{
    ASSERT_GT(menu(), 0);
    EXPECT_EQ(frame->size(), QSize(866, 305 + menu()));
    EXPECT_EQ(window->size(), QSize(866, 305));
    EXPECT_EQ(window->pos(), QPoint(0, menu()));
    EXPECT_EQ(frame->menuBar()->geometry(), QRect(0, 0, 866, menu()));
    EXPECT_EQ(inWindow("PnlFrmPrncpal").height(), 220);
    EXPECT_EQ(inWindow("Panel2").height(), 218);
    expectNoOverlap();
}

TEST_F(Frame, ATallerFrameGivesItsHeightToTheGrid)
{
    const int rows = grid->VisibleRowCount();
    const int rowHeight = grid->verticalHeader()->defaultSectionSize();
    const QRect toolbar = inWindow("PnlHerramientas");
    const QRect records = inWindow("ScBFrm");
    const int gridWidth = inWindow("DBGFrm").width();

    resizeFrame(1000, 305 + menu() + 20 * rowHeight);
    EXPECT_EQ(window->size(), QSize(1000, 305 + 20 * rowHeight));
    EXPECT_EQ(frame->menuBar()->width(), 1000);
    EXPECT_EQ(grid->VisibleRowCount(), rows + 20);
    EXPECT_EQ(inWindow("PnlHerramientas").height(), toolbar.height());
    EXPECT_EQ(inWindow("ScBFrm").top(), records.top());
    EXPECT_EQ(inWindow("ScBFrm").height(), records.height());
    EXPECT_EQ(inWindow("DBGFrm").width(), gridWidth + 1000 - 866);
    expectNoOverlap();

    resizeFrame(866, 305 + menu());
    EXPECT_EQ(grid->VisibleRowCount(), rows);
}

TEST_F(Frame, BelowTheDesignSizeTheWindowStopsShrinking)
{
    frame->resize(500, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->size(), QSize(866, 305 + menu()));
    // A host that asks for less through the export gets the design size.
    moduleLibrary().resize(500, 150);
    EXPECT_EQ(window->size(), QSize(866, 305));
    expectNoOverlap();
}

// Without a window manager nobody gives the keys back when a dialog closes: the frame takes
// them, so that Ctrl+Q still reaches it.
TEST_F(Frame, AClosedDialogGivesTheKeysBackToTheFrame)
{
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QDialog dialog(frame.get());
    dialog.setObjectName(QStringLiteral("Dialogo"));
    ModalStep step(QStringLiteral("Dialogo"), [](QWidget *shown) {
        EXPECT_EQ(QGuiApplication::focusWindow(), shown->windowHandle());
        static_cast<QDialog *>(shown)->reject();
    });
    dialog.exec();
    ASSERT_TRUE(step.Wait());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == frame->windowHandle(); }, 2000));
}

// The share of a component's own drawing (its pixels other than its background) that the
// picture shows at the component's place in the frame.
double inkFoundAt(const QImage &picture, QWidget *component, QWidget *frame)
{
    // Both pictures are brought to the same pixel format, so that equal colours compare as equal
    // numbers.
    const QImage own = component->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = component->mapTo(frame, QPoint(0, 0));
    // The top left pixel is taken as the background colour.
    const QRgb background = own.pixel(0, 0);
    int ink = 0;
    int found = 0;
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            if (own.pixel(x, y) == background)
                continue;
            ++ink;
            const QPoint there = at + QPoint(x, y);
            // Ink that falls outside the picture counts as ink but not as found, so a component
            // that is cut off lowers the share.
            if (picture.rect().contains(there) && picture.pixel(there) == own.pixel(x, y))
                ++found;
        }
    }
    // With 200 ink pixels of which 190 match, the share is 0.95, which just passes. Below 20 the
    // result is 0, so an almost blank component fails, and there is no division by zero.
    return ink < 20 ? 0.0 : double(found) / ink;
}

// --screenshot as a user runs it: a picture of the frame at the window's design size, in which
// the window's fixed components are drawn where the design puts them (sampled against the
// components' own drawing in this process's frame).
TEST_F(Frame, ScreenshotDrawsTheWindowAsDesigned)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("window.png"));
    QProcess tarvel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVEL_PASSWORD"), TestDatabase::password());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tarvel.setProcessEnvironment(environment);
    tarvel.start(QStringLiteral(TARVEL_PROGRAM),
                 {QStringLiteral("--server"), database.serverParameter(), QStringLiteral("--user"),
                  TestDatabase::user(), QStringLiteral("--company"), QStringLiteral("1"),
                  QStringLiteral("--screenshot"), path});
    ASSERT_TRUE(tarvel.waitForFinished(60000));
    ASSERT_EQ(tarvel.exitCode(), 0) << tarvel.readAllStandardError().toStdString();

    const QImage picture = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), frame->size());
    for (const char *name : {"LblNroCont", "LblCodEmpl", "LblCodCado", "ImgTarvel", "ZNvgdrFrm"}) {
        auto *component = window->findChild<QWidget *>(QLatin1String(name));
        ASSERT_NE(component, nullptr) << name;
        EXPECT_GE(inkFoundAt(picture, component, frame.get()), 0.95) << name;
    }
}

} // namespace

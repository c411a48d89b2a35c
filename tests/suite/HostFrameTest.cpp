#include "suite/HostFrame.h"
#include "platform/ui/DBGrid.h"
#include "suite/HostOptions.h"
#include "suite/ModuleLibrary.h"
#include "tests/support/TarvelTest.h"
#include "tests/support/TestDatabase.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QTest>

namespace {

// The module's library as the host loads it: by path, through its exports.
const ModuleLibrary &moduleLibrary()
{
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
    EXPECT_EQ(frame->size(), QSize(866, 305));
    EXPECT_EQ(window->size(), QSize(866, 305));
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

    resizeFrame(1000, 305 + 20 * rowHeight);
    EXPECT_EQ(window->size(), QSize(1000, 305 + 20 * rowHeight));
    EXPECT_EQ(grid->VisibleRowCount(), rows + 20);
    EXPECT_EQ(inWindow("PnlHerramientas").height(), toolbar.height());
    EXPECT_EQ(inWindow("ScBFrm").top(), records.top());
    EXPECT_EQ(inWindow("ScBFrm").height(), records.height());
    EXPECT_EQ(inWindow("DBGFrm").width(), gridWidth + 1000 - 866);
    expectNoOverlap();

    resizeFrame(866, 305);
    EXPECT_EQ(grid->VisibleRowCount(), rows);
}

TEST_F(Frame, BelowTheDesignSizeTheWindowStopsShrinking)
{
    frame->resize(500, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->size(), QSize(866, 305));
    // A host that asks for less through the export gets the design size.
    moduleLibrary().resize(500, 150);
    EXPECT_EQ(window->size(), QSize(866, 305));
    expectNoOverlap();
}

} // namespace

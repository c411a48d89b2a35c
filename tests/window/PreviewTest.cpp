// The listing's preview window, worked as a clerk works it, on the demo data of company 1.
#include "tests/support/ModalDriver.h"
#include "tests/support/ModuleFixture.h"

#include "data/DNmDrdoc.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Application.h"
#include "platform/app/WholeFile.h"
#include "platform/report/Preview.h"
#include "platform/report/PreviewForm.h"
#include "platform/report/PreviewPages.h"
#include "platform/report/Report.h"
#include "window/UNmDrdoc.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cerrno>

namespace {

// Needs the pdftotext program on the path. The final "-" sends the text to standard output, where
// a form feed ends each page, so tests can count pages by it. If the program cannot start, the
// result is empty and the callers' checks fail.
QString pdfText(const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), file, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The preview is modal, so the click that opens it does not return until it closes. Work on it
// therefore has to be handed over beforehand in a ModalStep, which runs it on the dialog once that
// appears. Dialogs opened from within the preview are handled the same way, with one step nested
// in another.
class Preview : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow());
        ASSERT_TRUE(m_files.isValid());
    }
    void TearDown() override
    {
        // One test sets the delay to 0, and the setting outlives the fixture, so it is put back
        // after each test.
        SetProgressDelay(500);
        ModuleFixture::TearDown();
    }

    // Opens the preview from the window's preview button and runs work on it, then closes it.
    void inPreview(const std::function<void(TfrxPreviewForm *)> &work)
    {
        // The step must exist before the click below, because the click blocks while the dialog is
        // open. Wait() afterwards tells whether the dialog came and was worked.
        ModalStep step(
            QStringLiteral("frxPreviewForm"),
            [&](QWidget *dialog) {
                auto *preview = qobject_cast<TfrxPreviewForm *>(dialog);
                ASSERT_NE(preview, nullptr);
                // A fixed size makes the zoom checks independent of the size the form opens with.
                // The pending layout events are run before work measures anything.
                preview->resize(900, 580);
                QCoreApplication::processEvents();
                work(preview);
                // A failed assertion inside work leaves only work, so the preview is still closed
                // here and the blocked click can return.
                click(preview, "CloseB");
            },
            30000);
        QTest::mouseClick(window()->spbPreview, Qt::LeftButton);
        ASSERT_TRUE(step.Wait());
    }
    static void click(QWidget *preview, const char *button)
    {
        auto *control = preview->findChild<QToolButton *>(QLatin1String(button));
        ASSERT_NE(control, nullptr) << button;
        // A mouse click on a disabled button does nothing and reports nothing, so the state is
        // checked first to make such a click fail the test.
        ASSERT_TRUE(control->isEnabled()) << button;
        QTest::mouseClick(control, Qt::LeftButton);
    }
    // Works the file dialog that the button opens: the file name typed, then accepted.
    static void chooseFile(QWidget *preview, const char *button, const QString &dialogName,
                           const QString &fileName)
    {
        // Prepared before the button is clicked, for the same reason as in inPreview().
        ModalStep step(dialogName, [&](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            ASSERT_NE(files, nullptr);
            typeFileName(files, fileName);
        });
        click(preview, button);
        ASSERT_TRUE(step.Wait());
    }
    // The name typed into the dialog's name box, then Enter, as a clerk chooses it.
    static void typeFileName(QFileDialog *files, const QString &fileName)
    {
        ASSERT_NE(files, nullptr);
        // This is the object name of the name box in Qt's own file dialog; a native dialog has no
        // such child, and the assertion below would fail.
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(fileName);
        QTest::keyClick(name, Qt::Key_Return);
        // Enter closes the dialog only if it accepts the name, so a dialog still visible means
        // that the name was refused.
        EXPECT_FALSE(files->isVisible()) << fileName.toStdString();
    }
    static QString zoomText(QWidget *preview)
    {
        return preview->findChild<QLabel *>(QStringLiteral("ZoomL"))->text();
    }

    QTemporaryDir m_files;
};

TEST_F(Preview, OpensAt100PercentOnThePreparedPagesWithAnEmptyOutline)
{
    inPreview([&](TfrxPreviewForm *preview) {
        EXPECT_EQ(preview->Report().pageCount(), 9);
        // CurrentPage() counts from 0, while the labels and the page box show pages from 1.
        EXPECT_EQ(preview->CurrentPage(), 0);
        EXPECT_EQ(zoomText(preview), QStringLiteral("100 %"));
        EXPECT_EQ(preview->findChild<QLabel *>(QStringLiteral("PageCountL"))->text(),
                  QStringLiteral("de 9"));
        auto *outline = preview->findChild<QTreeWidget *>(QStringLiteral("OutlineTree"));
        EXPECT_FALSE(outline->isVisible());
        click(preview, "OutlineB");
        EXPECT_TRUE(outline->isVisible());
        // The outline is opened first to show that it is empty, not merely hidden.
        EXPECT_EQ(outline->topLevelItemCount(), 0);
        // A Letter page at 100 % on a 96 dpi screen: 816 pixels wide.
        auto *pages = preview->findChild<TPreviewPages *>();
        // The width follows the screen's resolution: at 120 dpi it is 816 * 120 / 96 = 1020
        // pixels. Multiplying before dividing keeps the integer result from losing the fraction of
        // dpi / 96.
        EXPECT_EQ(pages->PageRect(0).width(), 816 * pages->logicalDpiX() / 96);
    });
    EXPECT_TRUE(shownMessages().isEmpty());
    // Checked after the preview has closed: the dataset must be back on its plain statement and
    // open, without the listing's company limit and ordering.
    EXPECT_EQ(DtmNmDrdoc()->QryNmDrdoc->CommandText(),
              QStringLiteral("SELECT * FROM NM_DRDOC\r\n"));
    EXPECT_TRUE(relation()->Active());
}

TEST_F(Preview, ZoomsInOutToThePageWidthAndToTheWholePage)
{
    inPreview([&](TfrxPreviewForm *preview) {
        auto *area = preview->findChild<QScrollArea *>(QStringLiteral("PagesArea"));
        auto *pages = preview->findChild<TPreviewPages *>();
        click(preview, "ZoomInB");
        EXPECT_EQ(zoomText(preview), QStringLiteral("125 %"));
        click(preview, "ZoomOutB");
        // The zoom moves along fixed steps: the first click goes from 125 back to 100, the second
        // from 100 to 80.
        click(preview, "ZoomOutB");
        EXPECT_EQ(zoomText(preview), QStringLiteral("80 %"));
        click(preview, "ZoomWidthB");
        // The page must fit the viewport's width and leave at most 30 pixels of it unused, so a
        // zoom that is merely small does not pass.
        EXPECT_LE(pages->PageRect(0).width(), area->viewport()->width());
        EXPECT_GE(pages->PageRect(0).width(), area->viewport()->width() - 30);
        click(preview, "ZoomPageB");
        // Here both sides must fit, whereas the page-width zoom may leave the page taller than the
        // viewport.
        EXPECT_LE(pages->PageRect(0).height(), area->viewport()->height());
        EXPECT_LE(pages->PageRect(0).width(), area->viewport()->width());
    });
}

TEST_F(Preview, NavigatesFirstPriorNextLastAndByThePageBox)
{
    inPreview([&](TfrxPreviewForm *preview) {
        // At either end of the listing the button that would go beyond it is disabled, which is
        // why it is looked up here and not clicked.
        EXPECT_FALSE(preview->findChild<QToolButton *>(QStringLiteral("PriorB"))->isEnabled());
        click(preview, "NextB");
        EXPECT_EQ(preview->CurrentPage(), 1);
        click(preview, "LastB");
        // The last of the nine pages has index 8.
        EXPECT_EQ(preview->CurrentPage(), 8);
        EXPECT_FALSE(preview->findChild<QToolButton *>(QStringLiteral("NextB"))->isEnabled());
        click(preview, "PriorB");
        EXPECT_EQ(preview->CurrentPage(), 7);
        click(preview, "FirstB");
        EXPECT_EQ(preview->CurrentPage(), 0);
        auto *box = preview->findChild<QSpinBox *>(QStringLiteral("PageE"));
        box->setFocus();
        // With the old number selected, the typed digit replaces it instead of being added to it.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("5"));
        QTest::keyClick(box, Qt::Key_Return);
        // Page 5 in the box is index 4.
        EXPECT_EQ(preview->CurrentPage(), 4);
        EXPECT_EQ(box->value(), 5);
    });
}

TEST_F(Preview, SearchMarksEveryHitAcrossPagesAndGoesToTheNext)
{
    inPreview([&](TfrxPreviewForm *preview) {
        auto *find = preview->findChild<QLineEdit *>(QStringLiteral("FindE"));
        auto *pages = preview->findChild<TPreviewPages *>();
        find->setFocus();
        typeText(find, QStringLiteral("página"));
        QTest::keyClick(find, Qt::Key_Return);
        // One page number per page, each marked.
        ASSERT_EQ(pages->Marks().size(), 9);
        // The marks come in page order, so mark n lies on page n.
        for (int page = 0; page < 9; ++page)
            EXPECT_EQ(pages->Marks()[page].page, page);
        // The text is unchanged, so this continues the search: Enter stopped at the hit on page 0,
        // and the button goes on to the one on page 1.
        click(preview, "FindB");
        EXPECT_EQ(preview->CurrentPage(), 1);

        find->clear();
        typeText(find, QStringLiteral("Peña Núñez"));
        click(preview, "FindB");
        ASSERT_FALSE(pages->Marks().isEmpty());
        // A hit holds indexes into the prepared report, its page and the primitive on that page.
        // Following them back to the text proves that the marks point at the right place.
        for (const TTextHit &hit : pages->Marks())
            EXPECT_TRUE(preview->Report().pages[hit.page].primitives[hit.primitive].text.contains(
                QStringLiteral("Peña Núñez")));

        find->clear();
        typeText(find, QStringLiteral("ningún texto así"));
        click(preview, "FindB");
        // A search without hits must also remove the marks of the previous one. The result is told
        // in the status label, not in a message box.
        EXPECT_TRUE(pages->Marks().isEmpty());
        EXPECT_EQ(preview->findChild<QLabel *>(QStringLiteral("StatusL"))->text(),
                  QStringLiteral("No se encontró «ningún texto así»."));
    });
}

TEST_F(Preview, ExportAndQuickExportWriteThePdf)
{
    const QString exported = m_files.filePath(QStringLiteral("exportado"));
    const QString quick = m_files.filePath(QStringLiteral("rapido.pdf"));
    inPreview([&](TfrxPreviewForm *preview) {
        // The export starts from an item in the button's menu, so chooseFile(), which clicks the
        // button itself, cannot be used here.
        ModalStep step(QStringLiteral("frxExportDialog"), [&](QWidget *dialog) {
            typeFileName(qobject_cast<QFileDialog *>(dialog), exported);
        });
        auto *exportButton = preview->findChild<QToolButton *>(QStringLiteral("ExportB"));
        exportButton->menu()->findChild<QAction *>(QStringLiteral("ExportPdfItem"))->trigger();
        ASSERT_TRUE(step.Wait());
        chooseFile(preview, "QuickExportB", QStringLiteral("frxQuickExportDialog"), quick);
    });
    EXPECT_TRUE(shownMessages().isEmpty());
    // A name without extension gets the PDF's.
    for (const QString &file : {exported + QStringLiteral(".pdf"), quick}) {
        const QString text = pdfText(file);
        EXPECT_TRUE(text.contains(QStringLiteral("Colegio Nuestra Señora del Rosario")))
            << file.toStdString();
        // Nine form feeds for the nine pages the preview showed.
        EXPECT_EQ(text.count(QLatin1Char('\f')), 9) << file.toStdString();
    }
}

TEST_F(Preview, PrintsThroughThePrintDialog)
{
    const QString printed = m_files.filePath(QStringLiteral("impreso.pdf"));
    inPreview([&](TfrxPreviewForm *preview) {
        ModalStep step(QStringLiteral("frxPrintDialog"), [&](QWidget *dialog) {
            auto *print = qobject_cast<QPrintDialog *>(dialog);
            ASSERT_NE(print, nullptr);
            // The dialog's own printer is turned to a PDF file, so the test needs no real printer
            // and can read what was printed.
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(printed);
            // Closes the dialog as accepted without looking for its print button.
            print->done(QDialog::Accepted);
        });
        click(preview, "PrintB");
        ASSERT_TRUE(step.Wait());
        // The page setup is only opened and cancelled; its step is made after the print dialog is
        // done with.
        ModalStep setup(QStringLiteral("frxPageSetupDialog"),
                        [](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
        click(preview, "PageSetupB");
        ASSERT_TRUE(setup.Wait());
    });
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(pdfText(printed).count(QLatin1Char('\f')), 9);
}

TEST_F(Preview, ASavedListingLoadsAgainAndADamagedOneIsRefusedWithAMessage)
{
    const QString saved = m_files.filePath(QStringLiteral("listado.trl"));
    const QString damaged = m_files.filePath(QStringLiteral("dañado.trl"));
    inPreview([&](TfrxPreviewForm *preview) {
        // A copy, not a reference, because the report in the preview is replaced when a file is
        // loaded and the comparisons below need the one first shown.
        const TPreparedReport shown = preview->Report();
        chooseFile(preview, "SaveB", QStringLiteral("frxSaveDialog"), saved);
        ASSERT_TRUE(QFile::exists(saved));
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        QFile broken(damaged);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // Keeps the first half of the saved bytes, so the file begins correctly and breaks off in
        // the middle.
        broken.write(bytes.left(bytes.size() / 2));
        broken.close();

        chooseFile(preview, "OpenB", QStringLiteral("frxOpenDialog"), damaged);
        EXPECT_EQ(shownMessages().size(), 1);
        // The refused file must leave the shown listing whole, not half replaced.
        EXPECT_EQ(preview->Report(), shown);

        // Leaves page 0 first; otherwise the last check could not tell whether loading goes back
        // to the first page.
        click(preview, "LastB");
        chooseFile(preview, "OpenB", QStringLiteral("frxOpenDialog"), saved);
        EXPECT_TRUE(shownMessages().isEmpty());
        EXPECT_EQ(preview->Report().pages, shown.pages);
        EXPECT_EQ(preview->CurrentPage(), 0);
    });
}

// A file the disk refuses is said once, in Spanish, and nothing is left where it was to go.
TEST_F(Preview, AFileTheDiskRefusesIsSaidOnceAndLeavesNothing)
{
    struct Row
    {
        const char *button;
        QString dialog;
        QString name;
        QString what;
    };
    const QList<Row> rows = {
        {"SaveB", QStringLiteral("frxSaveDialog"), QStringLiteral("listado.trl"),
         QStringLiteral("el listado")},
        {"QuickExportB", QStringLiteral("frxQuickExportDialog"), QStringLiteral("rapido.pdf"),
         QStringLiteral("el archivo PDF")},
    };
    const auto restore = qScopeGuard([] { WholeFile::SetFaultInjector({}); });
    WholeFile::SetFaultInjector(
        [](WholeFile::Step step) { return step == WholeFile::Step::Flush ? ENOSPC : 0; });
    inPreview([&](TfrxPreviewForm *preview) {
        for (const Row &row : rows) {
            const QString file = m_files.filePath(row.name);
            chooseFile(preview, row.button, row.dialog, file);
            EXPECT_EQ(shownMessages(), QStringList{WholeFile::Cause(ENOSPC, row.what, file)});
            EXPECT_TRUE(QDir(m_files.path())
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                            .isEmpty());
        }
    });
}

TEST_F(Preview, CancelOfTheProgressWindowDiscardsTheListingAndRestoresTheWindow)
{
    SetProgressDelay(0);
    bool cancelled = false;
    ModalStep progress(QStringLiteral("frxProgress"), [&](QWidget *dialog) {
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_FALSE(window()->spbPreview->isEnabled());
        auto *cancel = dialog->findChild<QPushButton *>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        cancelled = true;
    });
    // Once its window is up, the preparation waits at the next page until the window was
    // worked: however fast the pages go, the click comes while they are being prepared.
    TReport &listing = *DtmNmDrdoc()->frxRNmDrdoc;
    listing.OnProgress = [&](int, int) {
        const QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == QStringLiteral("frxProgress"))
            (void)QTest::qWaitFor([&] { return cancelled; }, 5000);
        return true;
    };
    const auto unhook = qScopeGuard([&] { listing.OnProgress = nullptr; });
    QTest::mouseClick(window()->spbPreview, Qt::LeftButton);
    ASSERT_TRUE(progress.Wait());
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_TRUE(DtmNmDrdoc()->frxRNmDrdoc->PreparedPages().isEmpty());
    EXPECT_EQ(DtmNmDrdoc()->QryNmDrdoc->CommandText(),
              QStringLiteral("SELECT * FROM NM_DRDOC\r\n"));
    EXPECT_TRUE(relation()->Active());
    EXPECT_TRUE(window()->spbPreview->isEnabled());
    EXPECT_FALSE(window()->Printing());
}

} // namespace

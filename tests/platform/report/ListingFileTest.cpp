// The engine's own file of a prepared listing: a saved listing loads back as it was and draws
// the same; a truncated, damaged, foreign or oversized file is refused with a message.
#include "ListingFixture.h"

#include "platform/app/DateFormat.h"
#include "platform/app/Exception.h"
#include "platform/report/ListingFile.h"
#include "platform/report/ReportRenderer.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TarvelTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Starts each test from a freshly prepared three-page listing. As the ASSERTs are in SetUp, a
// listing that fails to prepare stops the test before its body runs.
class ListingFileTest : public TarvelTest
{
protected:
    void SetUp() override
    {
        SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
        // Employee 2 gets names with letters outside ASCII, and quotes and a euro sign outside
        // Latin-1. They go in before the dataset opens, because the calculated fields look them
        // up.
        listing.names.insert(2, {QStringLiteral("ÑANDÚ"), QStringLiteral("“CAÑÓN” €")});
        listing.open(ListingFixture::category(1, 3, 1) + ListingFixture::category(2, 70, 100));
        ASSERT_TRUE(listing.report.PrepareReport());
        ASSERT_EQ(listing.report.PreparedPages().pageCount(), 3);
    }

    // Gives the message of the refusal. Data that is accepted gives "<read>", which contains none
    // of the expected texts, so the caller's check fails.
    QString refusal(const QByteArray &data)
    {
        try {
            ListingFile::read(data, QStringLiteral("listado.tvl"));
        } catch (const Exception &error) {
            return error.Message();
        }
        return QStringLiteral("<read>");
    }

    // Paints a page at its own size, so that two pages can be compared pixel by pixel as images.
    static QImage drawn(const TPreparedPage &page)
    {
        QImage image(page.size.toSize(), QImage::Format_RGB32);
        QPainter painter(&image);
        ReportRenderer::renderPage(painter, page, 1.0);
        return image;
    }

    ListingFixture listing;
    QTemporaryDir dir;
};

// The real thing: on a full tmpfs (filled, or with less room than the listing) the save says so,
// keeps the older listing and leaves no temporary file.
TEST_F(ListingFileTest, ASaveOnAFullDiskSaysSoAndKeepsTheOlderListing)
{
    const QByteArray bytes = ListingFile::write(listing.report.PreparedPages());
    ASSERT_GT(bytes.size(), 16 * 1024); // more than the disk holds, and than Qt's write buffer
    const QByteArray older = ListingFile::write(TPreparedReport{QStringLiteral("antes"), {}});
    for (const bool filled : {true, false}) {
        SmallDisk disk(16);
        if (!disk.mounted()) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error().toStdString()
                         << "); mounting needs root";
        }
        const QString path = disk.filePath(QStringLiteral("listado.tvl"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(older), older.size());
        file.close();
        QStringList left = {QStringLiteral("listado.tvl")};
        if (filled) {
            ASSERT_TRUE(disk.fill());
            left.prepend(QStringLiteral("filler"));
        }
        QString message;
        try {
            ListingFile::save(listing.report.PreparedPages(), path);
        } catch (const Exception &error) {
            message = error.Message();
        }
        EXPECT_EQ(message,
                  QStringLiteral("No queda espacio en el disco para el listado %1.").arg(path));
        EXPECT_EQ(ListingFile::load(path).name, QStringLiteral("antes"));
        EXPECT_EQ(disk.entries().join(QLatin1Char(' ')).toStdString(),
                  left.join(QLatin1Char(' ')).toStdString());
    }
}

TEST_F(ListingFileTest, ASavedListingLoadsBackAsItWasAndDrawsTheSame)
{
    const QString path = dir.filePath(QStringLiteral("listado.tvl"));
    ListingFile::save(listing.report.PreparedPages(), path);
    const TPreparedReport loaded = ListingFile::load(path);
    const TPreparedReport &original = listing.report.PreparedPages();
    EXPECT_EQ(loaded.name, "frxRNmDrdoc");
    // Must hold before the loop, which indexes both listings by the same page number.
    ASSERT_EQ(loaded.pageCount(), original.pageCount());
    for (int i = 0; i < loaded.pageCount(); ++i) {
        EXPECT_EQ(loaded.pages[i], original.pages[i]) << "page " << i + 1;
        EXPECT_EQ(drawn(loaded.pages[i]), drawn(original.pages[i])) << "page " << i + 1;
    }
    // Looks for the text itself, since the comparisons above would also pass if both listings had
    // lost the same characters.
    EXPECT_TRUE(loaded.pages[0].lines().contains("ÑANDÚ “CAÑÓN” €"));
    // The logo is stored once, not once per page.
    const QByteArray file = ListingFile::write(original);
    // The bound is 184320 bytes for the three pages.
    EXPECT_LT(file.size(), 3 * 60 * 1024);
}

TEST_F(ListingFileTest, TruncatedDamagedAndForeignFilesAreRefusedWithAMessage)
{
    const QByteArray good = ListingFile::write(listing.report.PreparedPages());
    // The untouched bytes must read back first; otherwise the refusals below could have another
    // cause than the change made to them.
    ASSERT_EQ(ListingFile::read(good, "listado.tvl"), listing.report.PreparedPages());
    struct Case
    {
        QByteArray data;
        const char *says;
    };
    QByteArray damaged = good;
    // Flips one bit in the middle and leaves the length alone, so only a check of the content can
    // notice it.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x20);
    QByteArray newer = good;
    // Byte 7, right after the seven letters of the signature, holds the format number that the
    // message quotes.
    newer[7] = 2;
    // Cuts are tried within the first bytes, at a third and one byte short of the end. An extra
    // byte counts as damage, not as an incomplete file.
    std::vector<Case> cases{
        {QByteArray(), "El archivo listado.tvl no es un listado guardado por Tarvel."},
        {QByteArray("%PDF-1.4\n"), "no es un listado guardado por Tarvel"},
        {good.left(10), "El listado listado.tvl está incompleto"},
        {good.left(good.size() / 3), "está incompleto: el archivo termina antes de tiempo."},
        {good.left(good.size() - 1), "está incompleto"},
        {damaged, "El listado listado.tvl está dañado: su contenido no coincide"},
        {good + "x", "está dañado"},
        {newer, "tiene un formato (2) que esta versión no conoce."},
    };
    for (const Case &c : cases) {
        const QString message = refusal(c.data);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
    }
}

TEST_F(ListingFileTest, ABodyThatClaimsMoreThanItHoldsIsRefusedBeforeAnythingIsAllocated)
{
    const QByteArray good = ListingFile::write(listing.report.PreparedPages());
    // The body starts at byte 48. It goes straight to readBody, because read would refuse altered
    // content as not matching before any count was looked at.
    QByteArray body = good.mid(48);
    // The name, then the image count: claim four thousand images in a few bytes.
    const quint32 nameLength = qFromLittleEndian<quint32>(body.constData());
    char claim[4];
    qToLittleEndian<quint32>(4000, claim);
    // The name is stored as a four-byte length and its bytes, so for a name of n bytes the image
    // count is at 4 + n.
    body.replace(4 + int(nameLength), 4, QByteArray(claim, 4));
    // Leaves 16 bytes after the count, which can't hold four thousand images.
    body.truncate(4 + int(nameLength) + 4 + 16);
    try {
        ListingFile::readBody(body, "listado.tvl");
        FAIL() << "read a body that claims more than it holds";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains("declara más elementos de los que contiene"))
            << error.Message().toStdString();
    }
}

TEST_F(ListingFileTest, AnOversizedFileIsRefusedWithoutReadingIt)
{
    const QString path = dir.filePath(QStringLiteral("enorme.tvl"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TRVLLST\x01");
    // One byte over the limit is enough to be refused. It vanishes in the rounding, which is why
    // the message gives 256 MB twice.
    ASSERT_TRUE(file.resize(ListingFile::kMaxFileBytes + 1)); // sparse: nothing is written
    file.close();
    try {
        ListingFile::load(path);
        FAIL() << "loaded an oversized file";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains("es demasiado grande (256 MB; el máximo es 256 MB)"))
            << error.Message().toStdString();
    }
}

TEST_F(ListingFileTest, AnUnwritableOrMissingPathIsReportedWithItsName)
{
    const QString missing = dir.filePath(QStringLiteral("no/such/listado.tvl"));
    // Each lambda has a type of its own, so both are wrapped in std::function to share one list.
    for (auto action : {std::function<void()>(
                            [&] { ListingFile::save(listing.report.PreparedPages(), missing); }),
                        std::function<void()>([&] { ListingFile::load(missing); })}) {
        try {
            action();
            ADD_FAILURE() << "no refusal";
        } catch (const Exception &error) {
            EXPECT_TRUE(error.Message().contains(missing)) << error.Message().toStdString();
        }
    }
}

} // namespace

#include "platform/report/PdfExport.h"

#include "platform/app/Exception.h"
#include "platform/app/WholeFile.h"
#include "platform/report/ReportRenderer.h"

#include <QBuffer>
#include <QDateTime>
#include <QPdfWriter>
#include <QRegularExpression>

namespace {

QString xmlText(QString text)
{
    // The ampersand goes first: replaced last, it would also change the ones just written, and "<"
    // would end as "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

// Qt's writer has no author or subject: the XMP packet carries them (dc:creator,
// dc:description) beside the title and the producing program.
QByteArray xmpPacket(const QString &title, const QString &author, const QString &subject,
                     const QString &creator)
{
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // One arg call with many arguments fills all places in a single pass, so a title that holds
    // "%2" stays as typed. In a chain of single calls the next value would land inside it.
    const QString xmp =
        QStringLiteral(
            "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
            " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
            "<dc:format>application/pdf</dc:format>\n"
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
            "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
            "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%3</rdf:li></rdf:Alt>"
            "</dc:description>\n"
            "<pdf:Producer>Qt %4</pdf:Producer>\n"
            "<xmp:CreatorTool>%5</xmp:CreatorTool>\n"
            "<xmp:CreateDate>%6</xmp:CreateDate>\n"
            "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
            .arg(xmlText(title), xmlText(author), xmlText(subject), QString::fromLatin1(qVersion()),
                 xmlText(creator), now);
    return xmp.toUtf8();
}

// A PDF text string: UTF-16 big-endian with its byte-order mark, in hex.
QByteArray pdfText(const QString &text)
{
    QByteArray hex = "<FEFF";
    // Adding 0x10000 and dropping the first digit pads each unit to four hex digits: "A" is 0x41,
    // gives 10041 and leaves 0041.
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode() + 0x10000, 16).mid(1).toUpper();
    return hex + '>';
}

// Finds the whole number after key; of a reference such as "/Root 5 0 R" only the object number 5
// is returned. Empty when the key is absent or no digits follow it.
QByteArray trailerValue(const QByteArray &trailer, const char *key)
{
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)(\\s+0\\s+R)?"));
    const int at = trailer.indexOf(key);
    if (at < 0)
        return {};
    const auto match = number.match(QString::fromLatin1(trailer.mid(at + int(qstrlen(key)))));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// The document information dictionary gets its author and subject through an incremental
// update, the standard way to change a written PDF: a new information object, a one-entry
// cross-reference section and a trailer that points back to the first.
void addAuthorAndSubject(QByteArray &pdf, const QString &title, const QString &author,
                         const QString &subject, const QString &creator)
{
    const int trailerAt = pdf.lastIndexOf("trailer");
    const int startAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startAt < trailerAt)
        throw Exception(QStringLiteral("The PDF writer produced no trailer"));
    const QByteArray trailer = pdf.mid(trailerAt, startAt - trailerAt);
    // /Size is one more than the highest object number, so it is also the first free one: with
    // /Size 12 the new object is 12 and the new trailer says 13.
    const QByteArray size = trailerValue(trailer, "/Size");
    const QByteArray root = trailerValue(trailer, "/Root");
    // Nine is the length of "startxref"; the line after it holds the offset of the first
    // cross-reference table, which becomes /Prev.
    const QByteArray previous = pdf.mid(startAt + 9).trimmed().split('\n').value(0).trimmed();
    if (size.isEmpty() || root.isEmpty() || previous.isEmpty())
        throw Exception(QStringLiteral("The PDF writer produced an unreadable trailer"));
    const QByteArray created =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    if (!pdf.endsWith('\n'))
        pdf += '\n';
    const qint64 objectAt = pdf.size();
    // This dictionary takes the place of the first one as a whole, so title, creator and producer
    // are written again.
    pdf += size + " 0 obj\n<<\n/Title " + pdfText(title) + "\n/Author " + pdfText(author) +
           "\n/Subject " + pdfText(subject) + "\n/Creator " + pdfText(creator) + "\n/Producer " +
           pdfText(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())) +
           "\n/CreationDate (D:" + created + "Z)\n>>\nendobj\n";
    const qint64 xrefAt = pdf.size();
    // A cross-reference entry must be exactly 20 bytes, hence the offset padded to ten digits and
    // the space before the newline.
    pdf += "xref\n" + size + " 1\n" + QByteArray::number(objectAt).rightJustified(10, '0') +
           " 00000 n \ntrailer\n<<\n/Size " + QByteArray::number(size.toInt() + 1) + "\n/Root " +
           root + " 0 R\n/Info " + size + " 0 R\n/Prev " + previous + "\n>>\nstartxref\n" +
           QByteArray::number(xrefAt) + "\n%%EOF\n";
}

} // namespace

TPdfExport::TPdfExport(QObject *parent)
    : QObject(parent)
{}

TPdfExport::~TPdfExport() = default;

QByteArray TPdfExport::ExportToBytes(const TPreparedReport &report) const
{
    if (report.isEmpty())
        throw Exception(QStringLiteral("The report has no prepared pages to export"));
    const QString title = Title.isEmpty() ? report.name : Title;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer before the buffer's bytes are taken.
        QPdfWriter writer(&buffer);
        writer.setResolution(Resolution);
        writer.setTitle(title);
        writer.setCreator(Creator);
        writer.setPdfVersion(PdfA ? QPagedPaintDevice::PdfVersion_A1b
                                  : QPagedPaintDevice::PdfVersion_1_4);
        writer.setDocumentXmpMetadata(xmpPacket(title, Author, Subject, Creator));
        ReportRenderer::renderPages(writer, report);
    }
    QByteArray pdf = buffer.data();
    addAuthorAndSubject(pdf, title, Author, Subject, Creator);
    return pdf;
}

void TPdfExport::Export(const TPreparedReport &report, const QString &fileName) const
{
    WholeFile::Write(fileName, ExportToBytes(report), QStringLiteral("el archivo PDF"));
}

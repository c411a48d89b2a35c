#include "platform/report/ListingFile.h"

#include "platform/app/Exception.h"
#include "platform/app/WholeFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace ListingFile {
namespace {

// The array also holds a terminating zero, which is not written; hence the separate size of 7.
constexpr char kMagic[] = "TRVLLST";
constexpr int kMagicSize = 7;
constexpr quint8 kFormat = 1;
// Magic, one format byte, eight bytes of body length and the 32 bytes of a SHA-256: 48 in all.
constexpr int kHeaderSize = kMagicSize + 1 + 8 + 32;
// Applies to whatever Reader::f64 reads, so to font sizes and pen widths as well as positions.
constexpr double kMaxCoordinate = 1e6;

QString truncated(const QString &name)
{
    return QStringLiteral("El listado %1 está incompleto: el archivo termina antes de tiempo.")
        .arg(name);
}

// --- writing -----------------------------------------------------------------------------

class Writer
{
public:
    QByteArray bytes;

    void u8(quint8 value) { bytes.append(char(value)); }
    void u32(quint32 value)
    {
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    }
    void i32(qint32 value) { u32(quint32(value)); }
    void u64(quint64 value)
    {
        char raw[8];
        qToLittleEndian(value, raw);
        bytes.append(raw, 8);
    }
    // Copies the bit pattern, so a value comes back exactly as it was, with no rounding through
    // text.
    void f64(double value)
    {
        quint64 raw;
        std::memcpy(&raw, &value, 8);
        u64(raw);
    }
    // The length goes first, as four bytes: "abc" takes seven bytes and an empty blob four.
    // Reader::blob relies on this.
    void blob(const QByteArray &data)
    {
        u32(quint32(data.size()));
        bytes.append(data);
    }
    void text(const QString &value) { blob(value.toUtf8()); }
    // The leading byte keeps "no colour" apart from black. Both cases take five bytes, so the size
    // of a record does not depend on it.
    void color(const QColor &value)
    {
        u8(value.isValid() ? 1 : 0);
        u32(value.isValid() ? value.rgba() : 0);
    }
    void rect(const QRectF &value)
    {
        f64(value.x());
        f64(value.y());
        f64(value.width());
        f64(value.height());
    }
};

// Bold with underline gives 1 + 4 = 5. readPrimitive takes the same bits apart, and refuses values
// above 15.
quint8 fontFlags(const TReportFont &font)
{
    return quint8((font.bold ? 1 : 0) | (font.italic ? 2 : 0) | (font.underline ? 4 : 0) |
                  (font.strikeOut ? 8 : 0));
}

QByteArray png(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Writes the same fields whatever the kind, so a reader needs no cases. image is an index into the
// file's image table, or -1 for none. With both texts empty the record takes 113 bytes, the
// minimum that readPage passes to count(); a new field changes that number.
void writePrimitive(Writer &out, const TPrimitive &primitive, qint32 image)
{
    out.u8(quint8(primitive.kind));
    out.rect(primitive.rect);
    out.f64(primitive.baseline);
    out.f64(primitive.line.x1());
    out.f64(primitive.line.y1());
    out.f64(primitive.line.x2());
    out.f64(primitive.line.y2());
    out.text(primitive.text);
    out.text(primitive.font.family);
    out.f64(primitive.font.pointSize);
    out.u8(fontFlags(primitive.font));
    out.color(primitive.font.color);
    out.color(primitive.color);
    out.f64(primitive.penWidth);
    out.u8(primitive.highQuality ? 1 : 0);
    out.i32(image);
}

// --- reading -----------------------------------------------------------------------------

class Reader
{
public:
    // Keeps a reference to data, not a copy: the array must outlive the reader.
    Reader(const QByteArray &data, const QString &name)
        : m_data(data)
        , m_name(name)
    {}

    [[noreturn]] void damaged(const QString &what) const
    {
        throw Exception(QStringLiteral("El listado %1 está dañado: %2.").arg(m_name, what));
    }

    bool atEnd() const { return m_position == m_data.size(); }
    qsizetype remaining() const { return m_data.size() - m_position; }

    const char *take(qsizetype count)
    {
        if (count < 0 || count > remaining())
            throw Exception(truncated(m_name));
        const char *at = m_data.constData() + m_position;
        m_position += count;
        return at;
    }
    quint8 u8() { return quint8(*take(1)); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    qint32 i32() { return qint32(u32()); }
    double f64()
    {
        const quint64 raw = qFromLittleEndian<quint64>(take(8));
        double value;
        std::memcpy(&value, &raw, 8);
        if (!std::isfinite(value) || std::abs(value) > kMaxCoordinate)
            damaged(QStringLiteral("tiene una medida imposible"));
        return value;
    }
    // A count of items of at least minimumSize bytes each: never more than what is left.
    int count(qsizetype minimumSize, qsizetype limit)
    {
        const quint32 value = u32();
        if (value > limit || qsizetype(value) * minimumSize > remaining())
            damaged(QStringLiteral("declara más elementos de los que contiene"));
        return int(value);
    }
    QByteArray blob()
    {
        const quint32 size = u32();
        return QByteArray(take(qsizetype(size)), qsizetype(size));
    }
    QString text()
    {
        const QByteArray bytes = blob();
        const QString value = QString::fromUtf8(bytes);
        if (value.toUtf8() != bytes)
            damaged(QStringLiteral("tiene un texto que no es UTF-8"));
        return value;
    }
    QColor color()
    {
        const quint8 valid = u8();
        const quint32 rgba = u32();
        if (valid > 1)
            damaged(QStringLiteral("tiene un color imposible"));
        return valid ? QColor::fromRgba(rgba) : QColor();
    }
    QRectF rect()
    {
        const double x = f64(), y = f64(), w = f64(), h = f64();
        return QRectF(x, y, w, h);
    }

private:
    const QByteArray &m_data;
    QString m_name;
    qsizetype m_position = 0;
};

// pixelBudget is shared by the images of one listing: each call takes its pixels off, so a 1000 x
// 1000 picture uses up 1,000,000.
QImage readImage(Reader &in, qint64 &pixelBudget)
{
    const quint32 format = in.u32();
    const QByteArray data = in.blob();
    if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        in.damaged(QStringLiteral("tiene una imagen de formato desconocido"));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // The size is asked for before read() decodes the pixels, so an oversized picture is refused
    // without decoding it.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide)
        in.damaged(QStringLiteral("tiene una imagen ilegible o demasiado grande"));
    // Small PNGs can stand for huge pictures: the pictures together have a budget.
    pixelBudget -= qint64(size.width()) * size.height();
    if (pixelBudget < 0)
        in.damaged(QStringLiteral("tiene imágenes demasiado grandes"));
    QImage image = reader.read();
    if (image.isNull())
        in.damaged(QStringLiteral("tiene una imagen ilegible"));
    // PNG does not keep every QImage format, so the decoded picture may have another one; the
    // stored number brings back the format it was saved from.
    return image.convertToFormat(QImage::Format(format));
}

TPrimitive readPrimitive(Reader &in, const QList<QImage> &images)
{
    TPrimitive primitive;
    const quint8 kind = in.u8();
    // Checked before the cast, so that no number beyond Image becomes a Kind. A kind added after
    // Image would need this bound moved.
    if (kind > quint8(TPrimitive::Kind::Image))
        in.damaged(QStringLiteral("tiene un dibujo de clase desconocida"));
    primitive.kind = TPrimitive::Kind(kind);
    primitive.rect = in.rect();
    primitive.baseline = in.f64();
    const double x1 = in.f64(), y1 = in.f64(), x2 = in.f64(), y2 = in.f64();
    primitive.line = QLineF(x1, y1, x2, y2);
    primitive.text = in.text();
    primitive.font.family = in.text();
    primitive.font.pointSize = in.f64();
    if (primitive.font.pointSize < 0 || primitive.font.pointSize > 1000)
        in.damaged(QStringLiteral("tiene una letra de tamaño imposible"));
    const quint8 flags = in.u8();
    if (flags > 15)
        in.damaged(QStringLiteral("tiene un estilo de letra desconocido"));
    primitive.font.bold = flags & 1;
    primitive.font.italic = flags & 2;
    primitive.font.underline = flags & 4;
    primitive.font.strikeOut = flags & 8;
    primitive.font.color = in.color();
    primitive.color = in.color();
    primitive.penWidth = in.f64();
    const quint8 quality = in.u8();
    if (quality > 1)
        in.damaged(QStringLiteral("tiene un dibujo imposible"));
    primitive.highQuality = quality;
    const qint32 image = in.i32();
    // With three images the valid indexes are -1 to 2; -1 leaves the primitive's image null.
    if (image < -1 || image >= images.size())
        in.damaged(QStringLiteral("nombra una imagen que no contiene"));
    if (image >= 0)
        primitive.image = images[image];
    return primitive;
}

TPreparedBand readBand(Reader &in)
{
    TPreparedBand band;
    band.band = in.text();
    const quint8 kind = in.u8();
    if (kind > quint8(TBandKind::PageFooter))
        in.damaged(QStringLiteral("tiene una banda de clase desconocida"));
    band.kind = TBandKind(kind);
    band.top = in.f64();
    band.height = in.f64();
    // Two empty texts take four bytes of length each, hence the minimum of 8.
    const int texts = in.count(8, 1 << 20);
    for (int i = 0; i < texts; ++i) {
        TPreparedText text;
        text.element = in.text();
        text.text = in.text();
        band.texts.append(text);
    }
    return band;
}

TPreparedPage readPage(Reader &in, const QList<QImage> &images)
{
    TPreparedPage page;
    const double width = in.f64(), height = in.f64();
    if (width <= 0 || height <= 0)
        in.damaged(QStringLiteral("tiene una página de tamaño imposible"));
    page.size = QSizeF(width, height);
    page.paperSize = in.i32();
    const quint8 landscape = in.u8();
    if (landscape > 1)
        in.damaged(QStringLiteral("tiene una página de orientación desconocida"));
    page.landscape = landscape;
    // The smallest primitive takes 113 bytes and the smallest band 25.
    const int primitives = in.count(113, 1 << 24);
    page.primitives.reserve(primitives);
    for (int i = 0; i < primitives; ++i)
        page.primitives.append(readPrimitive(in, images));
    const int bands = in.count(25, 1 << 20);
    for (int i = 0; i < bands; ++i)
        page.bands.append(readBand(in));
    return page;
}

} // namespace

// The images go ahead of the pages, so that a reader already has them when a primitive names one
// by index. That takes a first pass over the pages to collect them.
QByteArray write(const TPreparedReport &report)
{
    Writer body;
    body.text(report.name);
    // Images once each, however many pages draw them.
    QList<QImage> images;
    // Keyed by cacheKey, which copies of one QImage share. Equal pictures loaded separately have
    // different keys and are stored once each.
    QHash<qint64, qint32> imageIndex;
    for (const TPreparedPage &page : report.pages)
        for (const TPrimitive &primitive : page.primitives)
            if (!primitive.image.isNull() && !imageIndex.contains(primitive.image.cacheKey())) {
                imageIndex.insert(primitive.image.cacheKey(), qint32(images.size()));
                images.append(primitive.image);
            }
    body.u32(quint32(images.size()));
    for (const QImage &image : images) {
        body.u32(quint32(image.format()));
        body.blob(png(image));
    }
    body.u32(quint32(report.pages.size()));
    for (const TPreparedPage &page : report.pages) {
        body.f64(page.size.width());
        body.f64(page.size.height());
        body.i32(page.paperSize);
        body.u8(page.landscape ? 1 : 0);
        body.u32(quint32(page.primitives.size()));
        for (const TPrimitive &primitive : page.primitives)
            writePrimitive(body, primitive,
                           primitive.image.isNull() ? -1
                                                    : imageIndex.value(primitive.image.cacheKey()));
        body.u32(quint32(page.bands.size()));
        for (const TPreparedBand &band : page.bands) {
            body.text(band.band);
            body.u8(quint8(band.kind));
            body.f64(band.top);
            body.f64(band.height);
            body.u32(quint32(band.texts.size()));
            for (const TPreparedText &text : band.texts) {
                body.text(text.element);
                body.text(text.text);
            }
        }
    }
    // The header comes last because it needs the finished body's length and hash.
    Writer file;
    file.bytes.append(kMagic, kMagicSize);
    file.u8(kFormat);
    file.u64(quint64(body.bytes.size()));
    file.bytes.append(QCryptographicHash::hash(body.bytes, QCryptographicHash::Sha256));
    file.bytes.append(body.bytes);
    return file.bytes;
}

TPreparedReport readBody(const QByteArray &body, const QString &name)
{
    Reader in(body, name);
    TPreparedReport report;
    report.name = in.text();
    // The smallest image entry takes 8 bytes, the smallest page 29.
    const int imageCount = in.count(8, 4096);
    QList<QImage> images;
    qint64 pixelBudget = kMaxImagePixels;
    for (int i = 0; i < imageCount; ++i)
        images.append(readImage(in, pixelBudget));
    const int pages = in.count(29, kMaxPages);
    for (int i = 0; i < pages; ++i)
        report.pages.append(readPage(in, images));
    // Bytes left over mean that the fields were not read as they were written, even if each value
    // looked possible.
    if (!in.atEnd())
        in.damaged(QStringLiteral("tiene datos de más al final"));
    return report;
}

TPreparedReport read(const QByteArray &data, const QString &name)
{
    if (data.size() < kMagicSize + 1 || std::memcmp(data.constData(), kMagic, kMagicSize) != 0)
        throw Exception(
            QStringLiteral("El archivo %1 no es un listado guardado por Tarvel.").arg(name));
    if (quint8(data[kMagicSize]) != kFormat)
        throw Exception(QStringLiteral("El listado %1 tiene un formato (%2) que esta versión no "
                                       "conoce.")
                            .arg(name)
                            .arg(quint8(data[kMagicSize])));
    if (data.size() < kHeaderSize)
        throw Exception(truncated(name));
    const quint64 length = qFromLittleEndian<quint64>(data.constData() + kMagicSize + 1);
    if (length > quint64(data.size() - kHeaderSize))
        throw Exception(truncated(name));
    const QByteArray body = data.mid(kHeaderSize);
    if (quint64(body.size()) != length ||
        QCryptographicHash::hash(body, QCryptographicHash::Sha256) != data.mid(kMagicSize + 9, 32))
        throw Exception(QStringLiteral("El listado %1 está dañado: su contenido no coincide con "
                                       "la suma de comprobación.")
                            .arg(name));
    return readBody(body, name);
}

void save(const TPreparedReport &report, const QString &fileName)
{
    WholeFile::Write(fileName, write(report), QStringLiteral("el listado"));
}

TPreparedReport load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("No se pudo abrir el listado %1: %2").arg(fileName, file.errorString()));
    // Tested before readAll(), so that an oversized file is not brought into memory.
    if (file.size() > kMaxFileBytes)
        throw Exception(QStringLiteral("El listado %1 es demasiado grande (%2 MB; el máximo es "
                                       "%3 MB).")
                            .arg(fileName)
                            .arg(file.size() / (1024 * 1024))
                            .arg(kMaxFileBytes / (1024 * 1024)));
    // Messages raised from here on show the bare file name, while the ones above show the path as
    // given.
    return read(file.readAll(), QFileInfo(fileName).fileName());
}

} // namespace ListingFile

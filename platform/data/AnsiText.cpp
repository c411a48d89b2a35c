/*
 * Converts text between UTF-16 and Windows-1252 and fits it to field widths. Encoding sends pure
 * ASCII straight through and hands other text to the thread's own Encoder, which replaces or
 * refuses what the code page lacks. Decoding looks each byte up in a table that the threads share
 * and the first use fills. For text beyond ASCII, normalize encodes and decodes again, so that it
 * returns what would come back from the bytes.
 */
#include "platform/data/AnsiText.h"

#include "platform/app/Exception.h"

#include <QList>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <stdexcept>

namespace {

constexpr const char *unicodeName()
{
    // With the byte order named, iconv neither expects nor writes a byte order mark.
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

// One converter per thread: iconv descriptors keep state and are not shareable.
class Encoder
{
public:
    Encoder()
        : m_cd(iconv_open("CP1252", unicodeName()))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert to CP1252");
    }
    ~Encoder() { iconv_close(m_cd); }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // exact: a character outside the code page raises instead of becoming '?'.
    QByteArray encode(const QString &text, bool exact)
    {
        // The descriptor serves every call on this thread, so each one starts from the initial
        // state.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        QByteArray out(text.size(), Qt::Uninitialized);
        char *in = const_cast<char *>(reinterpret_cast<const char *>(text.utf16()));
        size_t inLeft = size_t(text.size()) * 2;
        char *dst = out.data();
        size_t outLeft = size_t(out.size());
        while (inLeft > 0) {
            // On failure iconv leaves in at the character it could not convert and dst behind the
            // bytes already written, so the loop handles that one and goes on from there.
            if (iconv(m_cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break; // E2BIG cannot happen: one byte per UTF-16 unit is enough.
            // Not in the code page: one '?' for the character, a surrogate pair counting once.
            const char16_t unit = *reinterpret_cast<const char16_t *>(in);
            const size_t skip = (QChar::isHighSurrogate(unit) && inLeft >= 4) ? 4 : 2;
            if (exact)
                throw Exception(notInCodePage(reinterpret_cast<const char16_t *>(in), skip / 2));
            in += skip;
            inLeft -= skip;
            *dst++ = '?';
            --outLeft;
        }
        // A replaced surrogate pair uses two units but one byte, so the buffer sized by units can
        // be too long.
        out.truncate(int(dst - out.data()));
        return out;
    }

private:
    static QString notInCodePage(const char16_t *character, size_t units)
    {
        // toUcs4 joins a surrogate pair into one code point; Ω gives 3a9, shown as U+03A9.
        const QString text = QString::fromUtf16(character, qsizetype(units));
        return QStringLiteral("El carácter «%1» (U+%2) no existe en la página de códigos "
                              "Windows-1252.")
            .arg(text,
                 QString::number(text.toUcs4().value(0), 16).toUpper().rightJustified(4, u'0'));
    }

    iconv_t m_cd;
};

Encoder &encoder()
{
    thread_local Encoder instance;
    return instance;
}

// The decoding table is built once through iconv, byte by byte.
const std::array<char16_t, 256> &decodeTable()
{
    static std::array<char16_t, 256> table;
    static std::once_flag once;
    // If this throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        iconv_t cd = iconv_open(unicodeName(), "CP1252");
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert from CP1252");
        for (int byte = 0; byte < 256; ++byte) {
            char source = char(byte);
            char16_t target = u'?';
            char *in = &source;
            size_t inLeft = 1;
            char *out = reinterpret_cast<char *>(&target);
            size_t outLeft = sizeof(target);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // A byte that fails or yields no full unit becomes '?', so each of the 256 entries is
            // set and toUnicode needs no check.
            if (iconv(cd, &in, &inLeft, &out, &outLeft) == size_t(-1) || outLeft != 0)
                target = u'?';
            table[size_t(byte)] = target;
        }
        iconv_close(cd);
    });
    return table;
}

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

namespace AnsiText {

QByteArray fromUnicode(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    return encoder().encode(text, false);
}

QByteArray fromUnicodeExact(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    return encoder().encode(text, true);
}

QString toUnicode(const QByteArray &bytes)
{
    const auto &table = decodeTable();
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char byte : bytes)
        *out++ = QChar(table[uchar(byte)]);
    return text;
}

QString normalize(const QString &text, int width, bool pad)
{
    // After the round trip one UTF-16 unit stands for one byte, so size() and width count the same
    // thing and cutting cannot split a pair. With pad and width 5, "año" gets two blanks.
    QString result = isAscii(text) ? text : toUnicode(encoder().encode(text, false));
    if (width >= 0) {
        if (result.size() > width)
            result.truncate(width);
        else if (pad && result.size() < width)
            result.append(QString(width - result.size(), QLatin1Char(' ')));
    }
    return result;
}

} // namespace AnsiText

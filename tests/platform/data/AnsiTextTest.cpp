/*
 * Converts text to Windows-1252 bytes and back, and checks two ways of handling characters the
 * code page lacks: a lenient one that writes '?' and an exact one that throws. A table of cases
 * goes through the lenient path, while separate tests cover the refusal message, cutting and
 * padding by width, and byte values with no character. The last test runs names from a test
 * database through the exact path, so sample data with an unsupported letter fails here.
 */
#include "platform/data/AnsiText.h"
#include "platform/app/Exception.h"
#include "appserver/Database.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

struct CodePageCase
{
    const char16_t *text;
    QByteArray bytes;         // Windows-1252
    const char16_t *readBack; // what the field holds afterwards
};

class CodePage : public ::testing::TestWithParam<CodePageCase>
{};

TEST_P(CodePage, EncodesAndReadsBack)
{
    const CodePageCase &c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    // Compared as hex so that a failure prints readable byte values.
    EXPECT_EQ(AnsiText::fromUnicode(text).toHex(), c.bytes.toHex());
    EXPECT_EQ(AnsiText::toUnicode(AnsiText::fromUnicode(text)), QString::fromUtf16(c.readBack));
    // A width of -1 neither cuts nor pads, so normalize must agree with the round trip above.
    EXPECT_EQ(AnsiText::normalize(text, -1, false), QString::fromUtf16(c.readBack));
}

// A hex escape takes every hex digit after it, so "\xf1ez" would be read as \xf1e followed by z.
// The literals are split there to end the escape. The emoji is two UTF-16 units but must give a
// single '?', because a surrogate pair is one character.
INSTANTIATE_TEST_SUITE_P(Names, CodePage,
                         ::testing::Values(CodePageCase{u"Núñez",
                                                        QByteArray("N\xfa\xf1"
                                                                   "ez"),
                                                        u"Núñez"},
                                           CodePageCase{u"“Chelo” Œ",
                                                        QByteArray("\x93"
                                                                   "Chelo\x94 \x8c"),
                                                        u"“Chelo” Œ"},
                                           CodePageCase{u"€", QByteArray("\x80"), u"€"},
                                           CodePageCase{u"Žaneta",
                                                        QByteArray("\x8e"
                                                                   "aneta"),
                                                        u"Žaneta"},
                                           CodePageCase{u"Erdős", QByteArray("Erd?s"), u"Erd?s"},
                                           CodePageCase{u"日本", QByteArray("??"), u"??"},
                                           CodePageCase{u"a😀b", QByteArray("a?b"), u"a?b"},
                                           CodePageCase{u"plain", QByteArray("plain"), u"plain"}));

TEST(AnsiText, ExactEncodingKeepsTheCodePageAndNamesTheFirstCharacterOutsideIt)
{
    EXPECT_EQ(AnsiText::fromUnicodeExact(QStringLiteral("Núñez “€” Œ")).toHex(),
              QByteArray("N\xfa\xf1"
                         "ez \x93\x80\x94 \x8c")
                  .toHex());
    struct Refused
    {
        const char16_t *text;
        const char *named;
    };
    // In the last case ñ is in the code page and is passed over, so the message must name 日, the
    // first of the two characters that do not fit.
    for (const Refused &c : {Refused{u"Erdős", "«ő» (U+0151)"}, Refused{u"a😀b", "«😀» (U+1F600)"},
                             Refused{u"ñ日本", "«日» (U+65E5)"}}) {
        try {
            AnsiText::fromUnicodeExact(QString::fromUtf16(c.text));
            ADD_FAILURE() << "accepted " << QString::fromUtf16(c.text).toStdString();
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.named))) << e.what();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Windows-1252"))) << e.what();
        }
    }
}

TEST(AnsiText, CutsAndPadsToWidthInBytes)
{
    EXPECT_EQ(AnsiText::normalize(QStringLiteral("C-1"), 12, true), QStringLiteral("C-1         "));
    EXPECT_EQ(AnsiText::normalize(QStringLiteral("ABCDEFGHIJ"), 8, true),
              QStringLiteral("ABCDEFGH"));
    // Ñ is one byte in Windows-1252, so three bytes hold "Ñan". Counting UTF-8 bytes would give
    // only "Ña".
    EXPECT_EQ(AnsiText::normalize(QStringLiteral("Ñandú"), 3, false), QStringLiteral("Ñan"));
    EXPECT_EQ(AnsiText::normalize(QStringLiteral("ab"), 4, false), QStringLiteral("ab"));
}

TEST(AnsiText, UnassignedBytesReadAsQuestionMarks)
{
    // These five byte values have no character assigned in Windows-1252.
    EXPECT_EQ(AnsiText::toUnicode(QByteArray("\x81\x8d\x8f\x90\x9d")), QStringLiteral("?????"));
}

// The demo data is what a clerk sees first: every name in it must survive the string fields'
// code page, or the grid shows '?' where the data has a letter.
TEST(DemoData, EveryTextFitsTheAnsiCodePage)
{
    // Declared before the connection so that it is destroyed after it.
    const TestDatabase database;
    auto db = tarvel::appserver::openConnection(
        ("sqlite:" + database.path()).toStdString(), tarvel::appserver::OpenMode::Existing);
    const auto texts = db->query("SELECT NOM_EMPL FROM BI_EMPLE UNION ALL SELECT APE_EMPL FROM "
                                 "BI_EMPLE UNION ALL SELECT NOM_CADO FROM NM_DCADO UNION ALL "
                                 "SELECT NOM_EMPR FROM GN_EMPRE");
    // Without this check an empty result would skip the loop and the test would pass having
    // checked nothing.
    ASSERT_GT(texts.rows.size(), 100u);
    for (const auto &row : texts.rows) {
        // get_if gives null for a cell that holds no string, such as a null name, and that cell is
        // skipped.
        const auto *text = std::get_if<std::string>(&row.at(0));
        if (text) {
            EXPECT_NO_THROW(AnsiText::fromUnicodeExact(QString::fromStdString(*text))) << *text;
        }
    }
}

} // namespace

/*
 * Runs ReadCommaText over a table of texts paired with the items each must give.
 */
#include "platform/app/CommaText.h"

#include <gtest/gtest.h>

namespace {

TEST(CommaText, ReadsItemsAsTheStringListDoes)
{
    // Commas, blanks and tabs all separate items outside quotes. Blanks around a comma add
    // nothing, but two commas enclose an empty item: "a , , b" gives "a", "" and "b". A doubled
    // quote inside quotes stands for one, and an unclosed quote runs to the end.
    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("\"ZNmContr\",\"ZBiEmple\",\"ZNmDcado\""),
         {"ZNmContr", "ZBiEmple", "ZNmDcado"}},
        {QStringLiteral("a,b c"), {"a", "b", "c"}},
        {QStringLiteral("\"con coma, y blanco\",x"), {"con coma, y blanco", "x"}},
        {QStringLiteral("\"dice \"\"hola\"\"\""), {"dice \"hola\""}},
        {QStringLiteral("a,,b"), {"a", "", "b"}},
        {QStringLiteral("a,"), {"a", ""}},
        {QStringLiteral(",a"), {"", "a"}},
        {QStringLiteral("  a  ,  b  "), {"a", "b"}},
        {QStringLiteral("a , , b"), {"a", "", "b"}},
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("\"abierta"), {"abierta"}},
        {QStringLiteral("\"ab\"cd,x"), {"ab", "cd", "x"}},
        {QStringLiteral("ruta\\prog.exe\tsegunda"), {"ruta\\prog.exe", "segunda"}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ReadCommaText(text), expected) << text.toStdString();
}

} // namespace

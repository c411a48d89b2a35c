/*
 * Checks readCommaText on UTF-8 strings against a table of cases, then that formatCommaText writes
 * items in a form that readCommaText restores unchanged.
 */
#include "platform/automation/CommaText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case
{
    std::string text;
    std::vector<std::string> items;
};

TEST(CommaText, ReadsItemsAsTheStringListDoes)
{
    // A comma at the very end adds an empty item, but "a, " with a blank after it gives only "a".
    // In the last case the explicit length 5 keeps the zero byte in the string, and reading stops
    // there: "b" is the last item.
    const Case cases[] = {
        {"\"ZNmContr\",\"ZBiEmple\",\"ZNmDcado\"", {"ZNmContr", "ZBiEmple", "ZNmDcado"}},
        {"a,b c", {"a", "b", "c"}},
        {"\"con coma, y blanco\",x", {"con coma, y blanco", "x"}},
        {"\"dice \"\"hola\"\"\"", {"dice \"hola\""}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"a, ", {"a"}},
        {",a", {"", "a"}},
        {"  a  ,  b  ", {"a", "b"}},
        {"a , , b", {"a", "", "b"}},
        {"", {}},
        {"   ", {}},
        {"\"abierta", {"abierta"}},
        // The closing quote ends the item: what follows it is the next one.
        {"\"ab\"cd,x", {"ab", "cd", "x"}},
        {"ruta\\prog.exe\tsegunda", {"ruta\\prog.exe", "segunda"}},
        {"Nómina\\Categorías,Año", {"Nómina\\Categorías", "Año"}},
        {std::string("a,b\0c", 5), {"a", "b"}},
    };
    for (const auto &[text, items] : cases)
        EXPECT_EQ(automation::readCommaText(text), items) << text;
}

TEST(CommaText, FormattedItemsReadBackWhole)
{
    // These items hold what would break unquoted text: a comma, quotes, inner and outer blanks,
    // and nothing at all.
    const std::vector<std::string> items = {"Nómina\\Maestros\\Categorías Docentes", "a,b",
                                            "con \"comillas\"", "", " blanco "};
    EXPECT_EQ(automation::readCommaText(automation::formatCommaText(items)), items);
}

} // namespace

// Fetching records through the providers, over HTTP, on the demo data.
#include "ServerFixture.h"

#include "appserver/DemoData.h"
#include "appserver/Value.h"

namespace tarvel::appserver::test {
namespace {

// Lower-case names, CRLF line ends and uneven blanks are part of the test: the server has to
// accept the text as it stands and answer the column names in this spelling.
const char *const kEmployeeText = "select cod_empl, nom_empl, ape_empl, cod_inte\r\n"
                                  "from bi_emple\r\n"
                                  "where cod_empr = :pcodempr and\r\n"
                                  "           cod_empl = :pcodempl\r\n";
const char *const kContractText = "select cod_empl, nro_cont\r\n"
                                  "from nm_contr\r\n"
                                  "where cod_empr = :pcodempr and\r\n"
                                  "           cod_empl = :pcodempl\r\n";
const char *const kCategoryText = "SELECT COD_CADO\r\n"
                                  "FROM NM_DCADO\r\n"
                                  "WHERE COD_EMPR = :PCODEMPR AND\r\n"
                                  "               COD_CADO = :PCODCADO\r\n";

// Binds the two names used by the employee and contract texts. The employee code travels as a
// float, the type the catalogue gives COD_EMPL, while the company is a smallint.
json companyAndEmployee(double employee)
{
    return json::array({{{"name", "pcodempr"}, {"type", "smallint"}, {"value", demo::kCompany}},
                        {{"name", "pcodempl"}, {"type", "float"}, {"value", employee}}});
}

using RecordsTest = ServerTest;

TEST_F(RecordsTest, RelationFieldsComeFromTheCatalogue)
{
    const Reply reply = client->records("DtsPNmDrdoc", "SELECT * FROM NM_DRDOC\r\n");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    // The comparison ignores the order of keys inside an object but not the order of the fields or
    // of the flags. Only strings have a width here, and the three key columns are also the
    // required ones.
    const json expected = json::parse(R"([
        {"name":"ACT_USUA","type":"string","width":8,"required":false,"flags":["update","where"]},
        {"name":"ACT_HORA","type":"datetime","width":0,"required":false,"flags":["update","where"]},
        {"name":"ACT_ESTA","type":"string","width":1,"required":false,"flags":["update","where"]},
        {"name":"COD_EMPR","type":"smallint","width":0,"required":true,
         "flags":["update","where","key"]},
        {"name":"COD_EMPL","type":"float","width":0,"required":true,
         "flags":["update","where","key"]},
        {"name":"NRO_CONT","type":"string","width":12,"required":true,
         "flags":["update","where","key"]},
        {"name":"COD_CADO","type":"smallint","width":0,"required":false,"flags":["update","where"]}
    ])");
    EXPECT_EQ(reply.body["fields"], expected);
    EXPECT_GT(reply.body["rows"].size(), 100u);
}

TEST_F(RecordsTest, KnownRelationsArePaddedAndTyped)
{
    // The literal must stay equal to demo::kEmployeeWithContracts, which is compared further down.
    // ORDER BY makes the row indexes below dependable.
    const Reply reply = client->records(
        "DtsPNmDrdoc", "SELECT * FROM NM_DRDOC WHERE COD_EMPL = 79845123 ORDER BY NRO_CONT\r\n");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    const json rows = rowObjects(reply.body);
    ASSERT_EQ(rows.size(), 2u);
    // Strings come filled with blanks to the column's width: 12 for the contract number, and 8 for
    // the user, so "DEMO" gains four blanks.
    EXPECT_EQ(rows[0]["NRO_CONT"], padRight(demo::kFirstContract, 12));
    EXPECT_EQ(rows[0]["COD_CADO"], demo::kCategory);
    EXPECT_EQ(rows[0]["ACT_USUA"], "DEMO    ");
    EXPECT_EQ(rows[0]["ACT_HORA"], "2020-03-02T08:15:00.000");
    // Reading the value as a double would also accept an integer, so the JSON type is checked on
    // its own: the code must be written as a floating-point number even when it is whole.
    EXPECT_TRUE(rows[0]["COD_EMPL"].is_number_float());
    EXPECT_EQ(rows[0]["COD_EMPL"].get<double>(), demo::kEmployeeWithContracts);
    // A null stays null and is not padded or turned into 0.
    EXPECT_TRUE(rows[1]["COD_CADO"].is_null());
    // Together with the first row this fixes the time format: three digits of milliseconds,
    // written even when they are zero.
    EXPECT_EQ(rows[1]["ACT_HORA"], "2020-03-02T08:16:30.250");
}

TEST_F(RecordsTest, EmployeeByParametersKeepsTheClientsColumnNames)
{
    const Reply reply = client->records("DtsPEmpleado", kEmployeeText,
                                        companyAndEmployee(demo::kEmployeeWithContracts));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    std::vector<std::string> names;
    for (const json &field : reply.body["fields"])
        names.push_back(field["name"]);
    // The catalogue spells these columns in upper case, but the answer must repeat the names as
    // the statement wrote them.
    EXPECT_EQ(names, (std::vector<std::string>{"cod_empl", "nom_empl", "ape_empl", "cod_inte"}));
    // The width still comes from the column, so the changed spelling must not break the lookup
    // that finds it.
    EXPECT_EQ(reply.body["fields"][1]["width"], 25);
    const json rows = rowObjects(reply.body);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["nom_empl"], padRight(demo::kEmployeeGivenNames, 25));
    EXPECT_EQ(rows[0]["ape_empl"], padRight(demo::kEmployeeSurnames, 25));
    EXPECT_EQ(rows[0]["cod_inte"], padRight(demo::kEmployeeInternalCode, 6));
}

TEST_F(RecordsTest, ParametersAreMatchedByNameWhateverTheirOrderAndCase)
{
    // Both the order and the letter case differ from the statement. Binding by position would put
    // the employee code into the company's condition and find no row.
    const json reversed = json::array(
        {{{"name", "PCODEMPL"}, {"type", "float"}, {"value", demo::kEmployeeWithContracts}},
         {{"name", "PCodEmpr"}, {"type", "smallint"}, {"value", demo::kCompany}}});
    const Reply reply = client->records("DtsPEmpleado", kEmployeeText, reversed);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["rows"].size(), 1u);
}

struct CountCase
{
    const char *name;
    const char *provider;
    const char *text;
    double employee;
    std::size_t rows;
};

// Joins the server fixture with the parameter interface, so TEST_P can use both client and
// GetParam.
class RecordCountTest : public ServerTest, public ::testing::WithParamInterface<CountCase>
{};

TEST_P(RecordCountTest, AnswersTheKnownRows)
{
    const CountCase &c = GetParam();
    const Reply reply = client->records(c.provider, c.text, companyAndEmployee(c.employee));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["rows"].size(), c.rows);
    // Checked for the cases with zero rows too: an empty result must still describe its fields.
    EXPECT_GE(fieldIndex(reply.body, "cod_empl"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    KnownEmployees, RecordCountTest,
    ::testing::Values(CountCase{"ContractsOfAnEmployeeWithTwo", "DtsPNmContr", kContractText,
                                demo::kEmployeeWithContracts, 2},
                      CountCase{"ContractsOfAnEmployeeWithNone", "DtsPNmContr", kContractText,
                                demo::kEmployeeWithoutContracts, 0},
                      CountCase{"ContractWithoutItsEmployee", "DtsPNmContr", kContractText,
                                demo::kContractWithoutEmployee, 1},
                      CountCase{"EmployeeWithoutContracts", "DtsPEmpleado", kEmployeeText,
                                demo::kEmployeeWithoutContracts, 1},
                      CountCase{"EmployeeMissingBehindAContract", "DtsPEmpleado", kEmployeeText,
                                demo::kContractWithoutEmployee, 0},
                      CountCase{"EmployeeMissing", "DtsPEmpleado", kEmployeeText,
                                demo::kMissingEmployee, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecordsTest, CategoryExistsOnlyInItsCompany)
{
    // The list can be looped over only if its tuples deduce to the same type, so the company and
    // category constants have to match the plain integers of the last one. The counts are unsigned
    // to compare with size() without a sign warning.
    for (const auto &[company, category, rows] :
         {std::tuple{demo::kCompany, demo::kCategory, 1u},
          std::tuple{demo::kCompany, demo::kMissingCategory, 0u}, std::tuple{2, 7, 1u}}) {
        const json params =
            json::array({{{"name", "PCODEMPR"}, {"type", "smallint"}, {"value", company}},
                         {{"name", "PCODCADO"}, {"type", "smallint"}, {"value", category}}});
        const Reply reply = client->records("DtsPNmDcado", kCategoryText, params);
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
        EXPECT_EQ(reply.body["rows"].size(), rows) << company << "/" << category;
        // Holds for the missing category as well, where the field has no row to take its type
        // from.
        EXPECT_EQ(reply.body["fields"][0]["name"], "COD_CADO");
        EXPECT_EQ(reply.body["fields"][0]["type"], "smallint");
    }
}

TEST_F(RecordsTest, CompanyHeaderCarriesNameNitAndLogo)
{
    const json params =
        json::array({{{"name", "PSM_COD_EMPR"}, {"type", "smallint"}, {"value", demo::kCompany}}});
    // The command text is empty because this provider brings its own query and takes only the
    // parameter.
    const Reply reply = client->records("DtsGnEmpre", "", params);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    const json rows = rowObjects(reply.body);
    ASSERT_EQ(rows.size(), 1u);
    // The text arrives padded to the column's width, so the blanks are removed before comparing
    // with the plain constant.
    EXPECT_EQ(trimRight(rows[0]["NOM_EMPR"].get<std::string>()), demo::kCompanyName);
    EXPECT_EQ(trimRight(rows[0]["NIT_EMPR"].get<std::string>()), demo::kCompanyNit);
    // A blob travels as Base64 text inside the JSON; the field type is what tells the reader to
    // decode it.
    EXPECT_EQ(reply.body["fields"][fieldIndex(reply.body, "BMP_REPO")]["type"], "blob");
    const auto logo = fromBase64(rows[0]["BMP_REPO"].get<std::string>());
    ASSERT_TRUE(logo.has_value());
    // The eight bytes with which a PNG file begins.
    const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Must stop the test when it fails: both comparisons below read eight bytes from the logo and
    // would run past the end of a shorter one.
    ASSERT_GT(logo->size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), logo->begin()));
    // The whole picture arrives: it ends with the image trailer.
    const std::vector<std::uint8_t> trailer{'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // Compares backwards from the last byte, so anything cut off or added at the end is noticed.
    EXPECT_TRUE(std::equal(trailer.rbegin(), trailer.rend(), logo->rbegin()));
}

TEST_F(RecordsTest, OwnQueryProvidersRefuseACommandText)
{
    // The statement would be harmless elsewhere; it is refused because a provider with its own
    // query does not let the caller replace it.
    const Reply reply = client->records("DtsGnEmpre", "SELECT * FROM GN_EMPRE");
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(reply.body.contains("error"));
}

TEST_F(RecordsTest, UserCompaniesComeWithTheirInitials)
{
    const Reply reply = client->records("DtsPGnUempr", "");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    const json rows = rowObjects(reply.body);
    // Stops on a different count, since the loop below uses the same index for the rows and for
    // demo::kCompanies. That loop also fixes the order of the companies.
    ASSERT_EQ(rows.size(), std::size(demo::kCompanies));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]["COD_EMPR"], demo::kCompanies[i]);
    EXPECT_EQ(rows[0]["INI_EMPR"], padRight(demo::kCompanyInitials, 10));
}

TEST_F(RecordsTest, ErrorTableIsReadable)
{
    const Reply reply = client->records("DtsPError", "");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_FALSE(reply.body["rows"].empty());
    EXPECT_GE(fieldIndex(reply.body, "DES_ERRO"), 0);
}

TEST_F(RecordsTest, LookupDialogQueriesRunThroughTemporal)
{
    const std::string text =
        "select a.cod_empl, a.nom_empl, a.ape_empl, b.nro_cont,  a.cod_inte\r\n"
        "from bi_emple a,nm_contr b \r\n"
        "where a.cod_empr = b.cod_empr and \r\n"
        "      a.cod_empl = b.cod_empl and \r\n"
        "      a.cod_empr =1\r\n";
    // The added condition is never true, so the answer has field descriptions and no rows. It is
    // appended after the text's final line break, which must not end the statement.
    const Reply empty = client->records("DtsPTemporal", text + " AND 1=0");
    ASSERT_EQ(empty.status, 200) << empty.body.dump();
    EXPECT_TRUE(empty.body["rows"].empty());
    std::vector<std::string> names;
    for (const json &field : empty.body["fields"])
        names.push_back(field["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"cod_empl", "nom_empl", "ape_empl", "nro_cont",
                                               "cod_inte"}));
    // With no row to look at, the type and the width of 12 can come only from the column behind
    // b.nro_cont, even through an alias in a join.
    EXPECT_EQ(empty.body["fields"][3]["type"], "string");
    EXPECT_EQ(empty.body["fields"][3]["width"], 12);

    const Reply all = client->records("DtsPTemporal", text);
    ASSERT_EQ(all.status, 200) << all.body.dump();
    // The same text without the extra condition finds many rows, so the empty answer above was due
    // to the condition and not to the join.
    EXPECT_GT(all.body["rows"].size(), 100u);

    const Reply categories =
        client->records("DtsPTemporal", "SELECT COD_CADO, VAL_CADO\r\nFROM NM_DCADO\r\n"
                                        "WHERE COD_EMPR =1\r\n");
    ASSERT_EQ(categories.status, 200) << categories.body.dump();
    EXPECT_EQ(categories.body["fields"][1]["name"], "VAL_CADO");
    EXPECT_EQ(categories.body["fields"][1]["type"], "float");
    // Rows are arrays in field order, so index 0 is COD_CADO. This confirms that the category the
    // other test expects to be missing really is absent from the data.
    for (const json &row : categories.body["rows"])
        EXPECT_NE(row[0], demo::kMissingCategory);
}

TEST_F(RecordsTest, UpperCaseComparisonsKnowAccentedLetters)
{
    // Upper-casing limited to ASCII would leave "ñ" and "ú" as they are, and the LIKE pattern
    // would then match nothing. The second column checks the opposite direction with lower.
    const Reply reply = client->records(
        "DtsPTemporal", "SELECT UPPER(NOM_EMPL), lower(APE_EMPL) FROM BI_EMPLE "
                        "WHERE UPPER(APE_EMPL) LIKE 'PEÑA NÚÑEZ%' AND COD_EMPR = 1");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    ASSERT_FALSE(reply.body["rows"].empty());
    EXPECT_EQ(trimRight(reply.body["rows"][0][0].get<std::string>()), "JOSÉ ANTONIO");
    EXPECT_EQ(trimRight(reply.body["rows"][0][1].get<std::string>()), "peña núñez");
}

TEST_F(RecordsTest, ExpressionsGetTheirTypeFromTheValues)
{
    // Neither column exists in a table, so the type cannot be looked up: the count becomes integer
    // and the maximum of VAL_CADO becomes float. The names come from the aliases.
    const Reply reply = client->records(
        "DtsPTemporal", "SELECT count(*) AS total, max(VAL_CADO) AS top FROM NM_DCADO");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["fields"][0]["name"], "total");
    EXPECT_EQ(reply.body["fields"][0]["type"], "integer");
    // An expression has no column that could be updated or used as a key, so the list of flags is
    // empty but still present.
    EXPECT_EQ(reply.body["fields"][0]["flags"], json::array());
    EXPECT_EQ(reply.body["fields"][1]["type"], "float");
    EXPECT_GT(reply.body["rows"][0][0].get<int>(), 10);
}

TEST_F(RecordsTest, RequestMistakesAreClientErrors)
{
    EXPECT_EQ(client->records("DtsPNoSuch", "SELECT 1").status, 404);
    // The statement names two parameters and none is supplied; this must be refused instead of
    // running with nulls.
    EXPECT_EQ(client->records("DtsPEmpleado", kEmployeeText, json::array()).status, 400);
    // DtsPTemporal has no query to fall back on, so an empty text is an error here, although
    // DtsPError accepts one.
    EXPECT_EQ(client->records("DtsPTemporal", "").status, 400);
    // The value is a text that is no number, so it cannot become the declared smallint.
    const json badType =
        json::array({{{"name", "pcodempr"}, {"type", "smallint"}, {"value", "uno"}},
                     {{"name", "pcodempl"}, {"type", "float"}, {"value", 1}}});
    EXPECT_EQ(client->records("DtsPEmpleado", kEmployeeText, badType).status, 400);
    // A smallint ends at 32767. Cut to 16 bits, 40000 would become -25536 and the query would run
    // for a different company, so the value has to be refused.
    const json outOfRange =
        json::array({{{"name", "pcodempr"}, {"type", "smallint"}, {"value", 40000}},
                     {{"name", "pcodempl"}, {"type", "float"}, {"value", 1}}});
    EXPECT_EQ(client->records("DtsPEmpleado", kEmployeeText, outOfRange).status, 400);
}

} // namespace
} // namespace tarvel::appserver::test

#include "appserver/DemoData.h"

#include "appserver/Logo.h"
#include "appserver/Sessions.h"

#include <cstdlib>
#include <set>
#include <stdexcept>

namespace tarvel::appserver {

namespace {

// splitmix64: the same numbers on every platform and standard library.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    template <typename T, std::size_t N> const T &pick(const T (&items)[N])
    {
        return items[below(static_cast<int>(N))];
    }

private:
    std::uint64_t m_state;
};

const char *const kGivenNames[] = {
    "José",   "María",  "Luis",     "Ana",       "Juan",   "Lucía",  "Andrés",  "Sofía",
    "Martín", "Camila", "Ángela",   "Sebastián", "Mónica", "Inés",   "Joaquín", "Ramón",
    "Begoña", "Íñigo",  "Verónica", "Héctor",    "Raúl",   "Ximena", "Óscar",   "Nuria",
    "Julián", "Zoe",    "Álvaro",   "Rocío",     "Adrián", "Belén",  "Germán",  "Elena"};
const char *const kSurnames[] = {
    "Núñez", "Muñoz",   "Ibáñez",    "Peña",    "Gómez",     "Rodríguez", "Martínez",
    "López", "Sánchez", "Pérez",     "García",  "Fernández", "Álvarez",   "Jiménez",
    "Díaz",  "Ruiz",    "Hernández", "Castaño", "Ordóñez",   "Zúñiga",    "Cañas",
    "Espín", "Montaña", "Quiñones",  "Beltrán", "Carreño",   "Galán",     "Londoño"};
// Names with quotes and letters outside Latin-1 but inside Windows-1252.
const char *const kCp1252Names[][2] = {
    {"Rosa “Rosi”", "Šuster Gómez"}, {"Luis “Lucho”", "Œuvre Ruiz"}, {"Ana “Anita”", "Žukov Peña"}};

struct Company
{
    int code;
    const char *name;
    const char *nit;
    const char *initials; // also names its logo
    std::vector<int> categories;
};

const std::vector<Company> &companies()
{
    static const std::vector<Company> list = {
        {1,
         demo::kCompanyName,
         demo::kCompanyNit,
         demo::kCompanyInitials,
         {1, 2, 3, 4, 5, 6, 8, 9}},
        {2, "Instituto Técnico Industrial Núñez", "800.987.654-3", "ITIN", {1, 2, 3, 4, 5, 6, 7}},
        {3, "Fundación Educativa “El Camino”", "900.555.111-7", "FEEC", {1, 2, 3, 4, 10, 14}},
    };
    return list;
}

// Writes one row per call on a borrowed connection and opens no transaction of its own. Text goes
// through padRight with the width that belongs to its column, so a changed width has to change
// wherever that column is written or compared.
struct Writer
{
    Connection &db;

    void employee(int company, double code, const std::string &given, const std::string &surnames,
                  const std::string &internal)
    {
        db.execute("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {static_cast<std::int64_t>(company), code, padRight(given, 25),
                    padRight(surnames, 25), padRight(internal, 6)});
    }
    void contract(int company, double employee, const std::string &number, const std::string &start)
    {
        db.execute(
            "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) VALUES (?, ?, ?, ?)",
            {static_cast<std::int64_t>(company), employee, padRight(number, 12), start});
    }
    // Without a category the column gets a default Value rather than a zero.
    void relation(int company, double employee, const std::string &number,
                  std::optional<int> category, const std::string &stamp)
    {
        db.execute("INSERT INTO NM_DRDOC (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, "
                   "NRO_CONT, COD_CADO) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {padRight(demo::kUser, 8), stamp, std::string("A"),
                    static_cast<std::int64_t>(company), employee, padRight(number, 12),
                    category ? Value(static_cast<std::int64_t>(*category)) : Value()});
    }
};

// Both years are included: for 2005 to 2023 the draw adds 0 to 18 to 2005. Days stop at 28, which
// every month has, so no date needs checking. Hours run from 07 to 16.
std::string dateText(Random &random, int firstYear, int lastYear)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:00.000",
                  firstYear + random.below(lastYear - firstYear + 1), 1 + random.below(12),
                  1 + random.below(28), 7 + random.below(10), random.below(60));
    return buffer;
}

// Counts up before it prints, so sequence holds the last number given out: from 2 it makes
// C-000003 and leaves 3.
std::string contractNumber(int &sequence)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "C-%06d", ++sequence);
    return buffer;
}

std::string internalCode(int sequence)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "I%04d", sequence);
    return buffer;
}

std::string givenNames(Random &random)
{
    std::string name = random.pick(kGivenNames);
    if (random.below(2) == 0) {
        const std::string second = random.pick(kGivenNames);
        // A second name is kept only when it differs and both fit in the 25 characters that
        // NOM_EMPL is padded to. surnames() needs no such check: its longest pairs, such as
        // Rodríguez Fernández, have 19.
        if (second != name && utf8Length(name + " " + second) <= 25)
            name += " " + second;
    }
    return name;
}

std::string surnames(Random &random)
{
    return std::string(random.pick(kSurnames)) + " " + random.pick(kSurnames);
}

void insertCompanies(Connection &db)
{
    for (const Company &company : companies()) {
        db.execute("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, INI_EMPR, BMP_REPO) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {static_cast<std::int64_t>(company.code), padRight(company.name, 60),
                    padRight(company.nit, 15), padRight(company.initials, 10),
                    Bytes{demoLogoPng(company.initials)}});
        // insertEmployees draws from this same list, so a drawn category has its row here. The
        // value grows with the number: category 2 gets 1150000 + 350001 = 1500001.
        for (int category : company.categories)
            db.execute("INSERT INTO NM_DCADO (COD_EMPR, COD_CADO, NOM_CADO, VAL_CADO) "
                       "VALUES (?, ?, ?, ?)",
                       {static_cast<std::int64_t>(company.code),
                        static_cast<std::int64_t>(category),
                        padRight("Categoría " + std::to_string(category), 40),
                        1150000.0 + 175000.5 * category});
    }
}

// The rows the header documents, so tests can name them.
void insertKnownRows(Writer &out, int &contracts)
{
    const int company = demo::kCompany;
    out.employee(company, demo::kEmployeeWithContracts, demo::kEmployeeGivenNames,
                 demo::kEmployeeSurnames, demo::kEmployeeInternalCode);
    out.contract(company, demo::kEmployeeWithContracts, demo::kFirstContract,
                 "2015-02-01T00:00:00.000");
    out.contract(company, demo::kEmployeeWithContracts, demo::kSecondContract,
                 "2019-08-16T00:00:00.000");
    // Set before contractNumber is called below, so the numbering goes on after the two fixed
    // contracts with C-000003.
    contracts = 2;
    out.relation(company, demo::kEmployeeWithContracts, demo::kFirstContract, demo::kCategory,
                 "2020-03-02T08:15:00.000");
    out.relation(company, demo::kEmployeeWithContracts, demo::kSecondContract, std::nullopt,
                 "2020-03-02T08:16:30.250");
    out.employee(company, demo::kEmployeeWithoutContracts, "Begoña", "Ordóñez Zúñiga", "I0002");
    out.employee(company, demo::kEmployeeWithCp1252Name, demo::kCp1252GivenNames,
                 demo::kCp1252Surnames, "I0003");
    out.contract(company, demo::kEmployeeWithCp1252Name, contractNumber(contracts),
                 "2012-01-10T00:00:00.000");
    out.contract(company, demo::kContractWithoutEmployee, demo::kOrphanContract,
                 "2011-05-01T00:00:00.000");
}

void insertEmployees(Connection &db)
{
    Writer out{db};
    Random random(20240611);
    // Codes that must not be drawn: those of the fixed rows, and kMissingEmployee, for which no
    // employee is written. The set lasts over all companies, so a drawn code is not used twice in
    // any of them.
    std::set<std::int64_t> taken{static_cast<std::int64_t>(demo::kEmployeeWithContracts),
                                 static_cast<std::int64_t>(demo::kEmployeeWithoutContracts),
                                 static_cast<std::int64_t>(demo::kEmployeeWithCp1252Name),
                                 static_cast<std::int64_t>(demo::kContractWithoutEmployee),
                                 static_cast<std::int64_t>(demo::kMissingEmployee)};
    for (std::size_t c = 0; c < companies().size(); ++c) {
        const Company &company = companies()[c];
        int contracts = 0;
        int firstSequence = 1;
        if (company.code == demo::kCompany) {
            insertKnownRows(out, contracts);
            // insertKnownRows wrote three employees, the last two as I0002 and I0003, so the loop
            // goes on with I0004.
            firstSequence = 4;
        }
        // kEmployeesPerCompany is read by position, not by company code, so it must follow the
        // order of companies(). Its number includes the fixed employees.
        for (int n = firstSequence; n <= demo::kEmployeesPerCompany[c]; ++n) {
            std::int64_t code;
            // insert tells whether the code was new; a taken one is drawn again. Codes have eight
            // digits, 10000000 to 99999999, which a double holds exactly.
            do
                code = 10000000 + static_cast<std::int64_t>(random.below(90000000));
            while (!taken.insert(code).second);
            // Every 47th employee gets a fixed name, and n % 3 chooses it: 47 takes entry 2, 94
            // entry 1, 141 entry 0. No names are drawn for these.
            const bool cp1252 = n % 47 == 0;
            const auto &special = kCp1252Names[n % 3];
            out.employee(company.code, static_cast<double>(code),
                         cp1252 ? special[0] : givenNames(random),
                         cp1252 ? special[1] : surnames(random), internalCode(n));
            // Most have one contract, some several, some none.
            const int roll = random.below(20);
            // Of the 20 rolls, 0 and 1 give no contract, 2 to 15 one, 16 to 18 two and 19 three:
            // 10, 70, 15 and 5 percent.
            const int count = roll < 2 ? 0 : roll < 16 ? 1 : roll < 19 ? 2 : 3;
            for (int k = 0; k < count; ++k) {
                const std::string number = contractNumber(contracts);
                out.contract(company.code, static_cast<double>(code), number,
                             dateText(random, 2005, 2023));
                if (random.below(10) < 7) {
                    const bool withCategory = random.below(12) != 0;
                    out.relation(company.code, static_cast<double>(code), number,
                                 withCategory ? std::optional<int>(company.categories[random.below(
                                                    static_cast<int>(company.categories.size()))])
                                              : std::nullopt,
                                 dateText(random, 2018, 2024));
                }
            }
        }
    }
}

// Asked only when the user is to be stored, so a later init asks nothing.
std::string demoPassword(const PasswordSource &source)
{
    // A given source decides alone: the environment is then not read here, and an empty answer is
    // refused by insertDemoData.
    if (source)
        return source();
    if (std::string given = demoPasswordFromEnvironment(); !given.empty())
        return given;
    throw std::runtime_error(std::string("no password for the demo user ") + demo::kUser +
                             ": set TARVEL_DEMO_PASSWORD or TARVEL_PASSWORD");
}

} // namespace

std::string demoPasswordFromEnvironment()
{
    // The first name wins; a variable that is set but empty counts as not set and passes the turn
    // to the next.
    for (const char *name : {"TARVEL_DEMO_PASSWORD", "TARVEL_PASSWORD"})
        if (const char *value = std::getenv(name); value && *value)
            return value;
    return {};
}

bool insertDemoData(Connection &db, const PasswordSource &password)
{
    if (!db.query("SELECT 1 FROM GN_EMPRE").rows.empty())
        return false;
    const bool storesUser =
        db.query("SELECT 1 FROM GN_USUAR WHERE COD_USUA = ?", {padRight(demo::kUser, 8)})
            .rows.empty();
    // Before any row, so that a refused password leaves the database as it was.
    const std::string chosen = storesUser ? demoPassword(password) : std::string();
    if (storesUser && chosen.empty())
        throw std::runtime_error(std::string("the password of the demo user ") + demo::kUser +
                                 " is empty");
    insertCompanies(db);
    insertEmployees(db);
    if (storesUser)
        storeUserWithinTransaction(
            db, demo::kUser, demo::kUserType, chosen,
            std::vector<int>(std::begin(demo::kCompanies), std::end(demo::kCompanies)));
    return true;
}

} // namespace tarvel::appserver

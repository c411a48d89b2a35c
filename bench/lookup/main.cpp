// The employee picker on 5,000 employees of 4 contracts each: how long the lookup dialog takes to
// come up with every row, and one keystroke of its incremental search on a text and on a numeric
// column, on the embedded server and over loopback HTTP. Prints a Markdown table.
#include "appserver/Database.h"
#include "bench/window/BenchDatabase.h"
#include "bench/window/ServerEnd.h"
#include "bench/window/WindowDriver.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/ZPField.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "lookup/DLLUFORM.h"
#include "platform/app/Application.h"
#include "platform/data/Field.h"
#include "window/UNmDrdoc.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Times the employee picker as a clerk uses it, first on the embedded server and then over
// loopback HTTP, both on one temporary database. addEmployees enlarges the demo data, then a
// TLookupBench per server end loads the window, clicks the picker and works the modal dialog from
// a timer. The durations gather in TFigures, and main prints them as a table against the aims. A
// message shown by the application during a run makes the process fail.
constexpr int kEmployees = 5000;
constexpr int kContractsEach = 4;
// The aims only decide the yes or no in the table; missing one does not change the exit code.
constexpr double kOpenAimMs = 100.0;
constexpr double kKeyAimMs = 20.0;

// Below the demo's eight-digit codes, so none is taken; names "Docente 00001" … in code order.
void addEmployees(const TBenchDatabase &database)
{
    const auto db = tarvel::appserver::openConnection(
        "sqlite:" + QFile::encodeName(database.Path()).toStdString());
    const std::string employees = std::to_string(kEmployees);
    const std::string contracts = std::to_string(kContractsEach);
    // One transaction for both inserts, so SQLite does not commit each on its own.
    db->execute("BEGIN");
    // seq counts from 1 to 5000, so the codes run from 1000001 to 1005000. Texts are padded with
    // blanks to a fixed width, which is why the readers below trim them.
    db->execute("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < " +
                employees +
                ") "
                "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE) "
                "SELECT 1, 1000000 + i, printf('%-25s', printf('Docente %05d', i)), "
                "printf('%-25s', 'Banco Lupa'), printf('%-6s', printf('L%05d', i)) FROM seq");
    // Joining seq and k without a condition pairs each employee with each j: 5000 * 4 = 20,000
    // contracts, from "L-00001-1" to "L-05000-4".
    db->execute("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < " +
                employees + "), k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < " +
                contracts +
                ") "
                "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) "
                "SELECT 1, 1000000 + i, printf('%-12s', printf('L-%05d-%d', i, j)), "
                "'2020-01-01T00:00:00.000' FROM seq, k");
    db->execute("COMMIT");
}

// openMs gets one value per opening and the key lists one per timed key; rows is overwritten by
// each opening.
struct TFigures
{
    std::vector<double> openMs;
    std::vector<double> textKeyMs;
    std::vector<double> numberKeyMs;
    int rows = 0;
};

// Takes its own copy to sort. With an even count it returns the upper of the two middle values: of
// 10, the sixth smallest. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double highest(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The last key of a search for the value of the dataset's last row: the search reads every row
// before it finds the value.
double timeLastKey(TCaptura *dialog, int column, const QString &value)
{
    // The column is chosen before any text is typed, so that the search runs on the right field.
    dialog->CmbCampos->setCurrentIndex(column);
    dialog->edtBusqueda->clear();
    // Everything but the last character goes in before the timer starts: for "1005000" the box
    // holds "100500" and only the final "0" is timed. The value must therefore not be empty.
    dialog->edtBusqueda->setText(value.chopped(1));
    QElapsedTimer timer;
    timer.start();
    // keyClick delivers the key synchronously, so what the edit's handlers do directly falls
    // within the time.
    QTest::keyClick(dialog->edtBusqueda, value.back().toLatin1());
    const double ms = elapsedMs(timer);
    const QString found =
        dialog->CdsTmp->FieldByName(dialog->CmbCampos->Codigos[column])->AsString().trimmed();
    // Case is ignored because the caller passes the name in lower case, while the record keeps its
    // capitals.
    if (found.compare(value, Qt::CaseInsensitive) != 0)
        throw std::runtime_error("the search did not find " + value.toStdString());
    return ms;
}

// Serves a single Run: the window is loaded in the constructor and unloaded at the end of Run.
class TLookupBench
{
public:
    TLookupBench(const TBenchDatabase &database, bool overHttp, int openings, int keys)
        : m_server(database, overHttp)
        , m_openings(openings)
        , m_keys(keys)
    {
        m_driver.Load(m_server.Parameter(), database.Password());
        m_driver.ShowInFrame();
    }

    TFigures Run()
    {
        TFigures figures;
        TZPField *picker = m_driver.Window()->ZPFEmpleado;
        // Every row at once, as a picker of tag 0 opens.
        picker->Tag = 0;
        for (int run = 0; run < m_openings; ++run) {
            // The keystrokes are timed in the last opening alone, after the click times of all
            // openings have been taken.
            const bool last = run + 1 == m_openings;
            openAndWork(picker, figures, [&](TCaptura *dialog) {
                figures.rows = dialog->CdsTmp->RecordCount();
                if (!last)
                    return;
                // The search values come from the last row, so they follow whatever order the
                // dataset has.
                dialog->CdsTmp->Last();
                const QString name =
                    dialog->CdsTmp->FieldByName(QStringLiteral("nom_empl"))->AsString().trimmed();
                const QString code =
                    dialog->CdsTmp->FieldByName(QStringLiteral("cod_empl"))->AsString();
                for (int key = 0; key < m_keys; ++key) {
                    // Column 1 must be the name and column 0 the code in the dialog's list,
                    // matching the fields read above.
                    figures.textKeyMs.push_back(timeLastKey(dialog, 1, name.toLower()));
                    figures.numberKeyMs.push_back(timeLastKey(dialog, 0, code));
                }
            });
        }
        m_driver.Unload();
        return figures;
    }

private:
    // Times the click until the dialog shows its rows, works it, and closes it.
    void openAndWork(TZPField *picker, TFigures &figures,
                     const std::function<void(TCaptura *)> &work)
    {
        QElapsedTimer timer;
        bool worked = false;
        QTimer poll;
        poll.setInterval(0);
        // The click below does not return while the modal dialog is open, so the dialog has to be
        // worked from this timer, inside its event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TCaptura *dialog = Captura();
            // Ticks before the dialog is both visible and the active modal widget do nothing, and
            // polling goes on.
            if (!dialog || QApplication::activeModalWidget() != dialog || !dialog->isVisible())
                return;
            // Stopped first, so that events handled during the work cannot start it a second time.
            poll.stop();
            // Until the clerk sees the rows: the first paint of the dialog with its grid.
            dialog->repaint();
            figures.openMs.push_back(elapsedMs(timer));
            work(dialog);
            worked = true;
            // Ends the modal loop, which lets the mouseClick below return.
            dialog->reject();
        });
        poll.start();
        // Polling is already running here, so the measured span begins right at the click.
        timer.start();
        QTest::mouseClick(picker, Qt::LeftButton);
        if (!worked)
            throw std::runtime_error("the lookup dialog never came up");
    }

    // Declared before m_driver: the server end is ready when the window loads and is destroyed
    // after the driver.
    TServerEnd m_server;
    TWindowDriver m_driver;
    int m_openings;
    int m_keys;
};

void printRow(const char *what, const std::vector<double> &ms, double aim)
{
    // The median is judged unrounded: 20.04 against an aim of 20 prints as 20.0 and still counts
    // as "no".
    std::printf("| %s | %.1f | %.1f | %zu | %.0f ms | %s |\n", what, median(ms), highest(ms),
                ms.size(), aim, median(ms) <= aim ? "yes" : "no");
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    PrepareBenchProcess();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the employee picker on 5,000 employees of 4 contracts each."));
    parser.addHelpOption();
    const QCommandLineOption openings(QStringLiteral("openings"),
                                      QStringLiteral("Openings of the picker."),
                                      QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption keys(QStringLiteral("keys"),
                                  QStringLiteral("Keystrokes timed per column."),
                                  QStringLiteral("N"), QStringLiteral("30"));
    parser.addOptions({openings, keys});
    parser.process(app);
    try {
        const TBenchDatabase database(100, 0);
        addEmployees(database);
        for (const bool overHttp : {false, true}) {
            // toInt gives 0 for text that is no number, so "abc" and "-3" both become 1 and no
            // list stays empty.
            TLookupBench bench(database, overHttp, std::max(1, parser.value(openings).toInt()),
                               std::max(1, parser.value(keys).toInt()));
            const TFigures figures = bench.Run();
            std::printf("\n%s, %d rows in the picker\n\n",
                        overHttp ? "Over loopback HTTP" : "Embedded server, in-process",
                        figures.rows);
            std::printf("| Step | Median ms | Highest ms | Runs | Aim | Met |\n");
            std::printf("|---|---|---|---|---|---|\n");
            printRow("open the employee picker with every row", figures.openMs, kOpenAimMs);
            printRow("one key, text column (last row)", figures.textKeyMs, kKeyAimMs);
            printRow("one key, numeric column (last row)", figures.numberKeyMs, kKeyAimMs);
            // Checked after the table is printed, so the figures of a failed run can still be
            // seen.
            const QStringList messages = Application().TakeShownMessages();
            if (!messages.isEmpty())
                throw std::runtime_error("messages during the run: " +
                                         messages.join(QLatin1String(" | ")).toStdString());
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lookup-bench: %s\n", e.what());
    }
    return 1;
}

// The maintenance window on a large relation: how long each of a clerk's steps takes and which
// server calls it makes, on the embedded server and over loopback HTTP. Prints Markdown tables.
#include "bench/window/BenchDatabase.h"
#include "bench/window/ServerEnd.h"
#include "bench/window/StepRecorder.h"
#include "bench/window/WindowDriver.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

constexpr double kAimMs = 50.0;
// A column title's click orders every record: its own aim.
constexpr double kOrderAimMs = 300.0;
// Both the prefix of the ordering steps' names and what aimOf looks for, so the names and their
// aim change together.
const QString kOrderStep = QStringLiteral("grid: column title");

// Chooses by prefix, because the full name goes on with field and direction: "grid: column title
// COD_EMPL (order, ascending)" gets 300 ms, "grid: Page Down" gets 50.
double aimOf(const QString &step)
{
    return step.startsWith(kOrderStep) ? kOrderAimMs : kAimMs;
}

// The counts are rounds, not samples: one load adds to three steps, one jump to four, one edit to
// two, and orders is the number of clicks on each of two titles.
struct TBenchSettings
{
    int rows = 10000;
    int loads = 5;
    int pageDowns = 20;
    int arrowDowns = 40;
    int jumps = 5;
    int switches = 6;
    int orders = 4;
    int edits = 5;
    int refreshes = 5;
    int inserts = 5;
    bool inProcess = true;
    bool http = true;
    QString screenshot; // the window after the load, for a look at what was measured
};

class TWindowBench
{
public:
    TWindowBench(const TBenchSettings &settings, bool overHttp)
        : m_settings(settings)
        , m_database(settings.rows, settings.inserts)
        , m_server(m_database, overHttp)
        , m_recorder(QStringLiteral("%1, %2 records (server %3)")
                         .arg(overHttp ? QStringLiteral("Over loopback HTTP")
                                       : QStringLiteral("Embedded server, in-process"))
                         .arg(m_database.RelationRows())
                         .arg(overHttp ? m_server.Parameter() : QStringLiteral("sqlite:FILE")))
    {}

    // The timed loads unload the module again, so one more, untimed load provides the window for
    // the remaining steps. The returned recorder is a member and lives as long as this object.
    const TStepRecorder &Run()
    {
        ShowTheHostsLoginOnce();
        measureLoads();
        m_driver.Load(m_server.Parameter(), m_database.Password());
        m_driver.ShowInFrame();
        checkRecordCount();
        if (!m_settings.screenshot.isEmpty())
            m_driver.SaveScreenshot(m_settings.screenshot);
        measurePageDowns();
        measureArrowDowns();
        measureJumps();
        measureCompanySwitches();
        measureOrders();
        measureEdits();
        measureRefreshes();
        measureInserts();
        m_driver.Unload();
        return m_recorder;
    }

private:
    // A step of the clerk's, counting the relation's calculations too.
    TStepSample measure(const std::function<void()> &action)
    {
        // Looked up at each call rather than once, because a load makes the data module during the
        // action: null before it, the new relation after it.
        return m_recorder.Measure(action, []() -> const TDataSet * {
            return DtmNmDrdoc() ? DtmNmDrdoc()->QryNmDrdoc : nullptr;
        });
    }

    void measureLoads()
    {
        for (int run = 0; run < m_settings.loads; ++run) {
            // The export and the showing are measured apart and also added up: 40 ms and 30 ms are
            // recorded as those two steps and as a whole of 70 ms. The unload that follows is
            // outside the timing.
            const TStepSample exported =
                measure([&] { m_driver.Load(m_server.Parameter(), m_database.Password()); });
            const TStepSample shown = measure([&] { m_driver.ShowInFrame(); });
            m_recorder.Add(QStringLiteral("load: module export (login, companies, switch, "
                                          "open)"),
                           exported);
            m_recorder.Add(QStringLiteral("load: embed, show, lay out, paint (visible names)"),
                           shown);
            TStepSample whole = exported;
            whole += shown;
            m_recorder.Add(QStringLiteral("load: whole, until the window shows"), whole);
            m_driver.Unload();
        }
    }

    void checkRecordCount()
    {
        // Guards the premise of the figures, a relation of the full size. The relation is opened
        // streamed and nothing here waits for the rest, so RecordCount has to give the full number
        // already now.
        if (m_driver.Relation()->RecordCount() != m_database.RelationRows())
            throw std::runtime_error(
                "the window opened " + std::to_string(m_driver.Relation()->RecordCount()) +
                " records, the file holds " + std::to_string(m_database.RelationRows()));
    }

    void toFirst()
    {
        // Puts the grid at a known start without recording it: the events are settled and the
        // calls dropped, so that the cost of getting there isn't charged to the next step.
        m_driver.Grid()->setFocus();
        m_driver.PressInGrid(Qt::Key_Home, Qt::ControlModifier);
        SettleEvents();
        TTransportTally::Take();
    }

    void measurePageDowns()
    {
        // Once before the loop: each Page Down goes on from where the last one stopped, so the
        // runs meet new rows instead of the same page.
        toFirst();
        for (int run = 0; run < m_settings.pageDowns; ++run)
            m_recorder.Add(QStringLiteral("grid: Page Down"),
                           measure([&] { m_driver.PressInGrid(Qt::Key_PageDown); }));
    }

    void measureArrowDowns()
    {
        toFirst();
        for (int run = 0; run < m_settings.arrowDowns; ++run) {
            // The step's name is known after the key alone: an unchanged top row means the
            // selection moved within the view, a changed one that the grid scrolled. The two are
            // kept apart because scrolling brings a new row to lay out and paint.
            const int top = m_driver.TopRow();
            // Kept in a variable, because as an argument of Add it could run after the TopRow()
            // beside it: C++ leaves the order of arguments open.
            const TStepSample sample = measure([&] { m_driver.PressInGrid(Qt::Key_Down); });
            m_recorder.Add(m_driver.TopRow() == top
                               ? QStringLiteral("grid: Down, within the visible rows")
                               : QStringLiteral("grid: Down, the grid scrolls one row"),
                           sample);
        }
    }

    void measureJumps()
    {
        for (int run = 0; run < m_settings.jumps; ++run) {
            // Each step starts where the one before it ended: first to last and back by key, then
            // the same by navigator. The order of the four is therefore part of what their names
            // promise.
            toFirst();
            m_recorder.Add(QStringLiteral("grid: Ctrl+End, first to last"), measure([&] {
                               m_driver.PressInGrid(Qt::Key_End, Qt::ControlModifier);
                           }));
            expectLast();
            m_recorder.Add(QStringLiteral("grid: Ctrl+Home, last to first"), measure([&] {
                               m_driver.PressInGrid(Qt::Key_Home, Qt::ControlModifier);
                           }));
            m_recorder.Add(QStringLiteral("navigator: Last, first to last"),
                           measure([&] { m_driver.ClickNavigator(nbLast); }));
            expectLast();
            m_recorder.Add(QStringLiteral("navigator: First, last to first"),
                           measure([&] { m_driver.ClickNavigator(nbFirst); }));
        }
    }

    void expectLast()
    {
        // RecNo counts from 1, so on the last record it equals the number of records.
        if (m_driver.Relation()->RecNo() != m_driver.Relation()->RecordCount())
            throw std::runtime_error("the jump did not reach the last record");
    }

    void measureCompanySwitches()
    {
        for (int run = 0; run < m_settings.switches; ++run) {
            // Even runs go down to company 2, odd runs back up to company 1. The expected code is
            // checked after each, because Tag is what the data module reads as the current
            // company.
            const bool down = run % 2 == 0;
            m_recorder.Add(QStringLiteral("company switch (cmbEmpresa), visible names recomputed"),
                           measure([&] { m_driver.StepCompany(down); }));
            if (Application().Tag != (down ? 2 : 1))
                throw std::runtime_error("the company switch did not reach the company");
        }
        // An odd number of switches ends on company 2. The later steps edit, and the data module
        // refuses to edit a record while another company is selected, so the run goes back to
        // company 1.
        if (Application().Tag != 1)
            m_driver.StepCompany(false);
        SettleEvents();
    }

    // Each title twice: ascending, then descending; the server's order back at the end. The name
    // columns ask the server for the company's names at each click.
    void measureOrders()
    {
        for (const QString &field :
             {QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT"),
              QStringLiteral("DtfNmbEmpleado"), QStringLiteral("DtfApeEmpleado"),
              QStringLiteral("DtfCodInte")}) {
            for (int run = 0; run < m_settings.orders; ++run) {
                m_recorder.Add(
                    QStringLiteral("%1 %2 (order, %3)")
                        .arg(kOrderStep, field,
                             run % 2 ? QStringLiteral("descending") : QStringLiteral("ascending")),
                    measure([&] { m_driver.ClickColumnTitle(field); }));
                if (m_driver.Relation()->SortFieldName() != field)
                    throw std::runtime_error("the title click did not order the records");
            }
        }
        m_driver.Relation()->SortBy(QString());
        SettleEvents();
    }

    // The first record's category, between two of the company's categories.
    void measureEdits()
    {
        toFirst();
        SClientDataSet *relation = m_driver.Relation();
        for (int run = 0; run < m_settings.edits; ++run) {
            const TField *current = relation->FieldByName(QStringLiteral("COD_CADO"));
            // Differs from the current value in each run, 3 becoming 2 and anything else 3, so
            // that Post has a change to apply. Both codes must exist for the selected company, or
            // the field's validation raises.
            const QString category = QString::number(current->AsInteger() == 3 ? 2 : 3);
            m_recorder.Add(QStringLiteral("edit: a category into DBECodCado and Enter "
                                          "(validation)"),
                           measure([&] { m_driver.ReplaceCategory(category); }));
            if (relation->State() != dsEdit)
                throw std::runtime_error("typing the category did not edit the record");
            m_recorder.Add(QStringLiteral("edit: navigator Post (apply)"),
                           measure([&] { m_driver.ClickNavigator(nbPost); }));
            // Back in browse with no pending change is the sign that Post also applied the record;
            // a change still counted would mean the time covers the local half alone.
            if (relation->State() != dsBrowse || relation->ChangeCount() != 0)
                throw std::runtime_error("the edited record did not reach the server");
        }
    }

    // Every record read again: the first ones at once, the rest behind the window.
    void measureRefreshes()
    {
        for (int run = 0; run < m_settings.refreshes; ++run) {
            // The click is timed with what settles right after it, so records that arrive later
            // are not in the figure.
            m_recorder.Add(QStringLiteral("navigator: Refresh (the first records)"),
                           measure([&] { m_driver.ClickNavigator(nbRefresh); }));
            checkRecordCount();
        }
    }

    // The record just inserted, deleted again: the confirmation answered, the deletion applied.
    void measureDeletion()
    {
        SClientDataSet *relation = m_driver.Relation();
        const int before = relation->RecordCount();
        // Queued before the click, because the question is asked while the click is being handled
        // and nobody is there to answer it.
        QueueMessageAnswer(QMessageBox::Ok);
        m_recorder.Add(QStringLiteral("delete: navigator Delete, confirmed (apply)"),
                       measure([&] { m_driver.ClickNavigator(nbDelete); }));
        TakeAnsweredMessages();
        // Exactly one record fewer and no change pending: the first shows that the deletion was
        // confirmed, the second that it was applied.
        if (relation->RecordCount() != before - 1 || relation->ChangeCount() != 0)
            throw std::runtime_error("the deletion did not reach the server");
    }

    void measureInserts()
    {
        const SClientDataSet *relation = m_driver.Relation();
        // Each employee is inserted and deleted again, so the relation has its former size for the
        // next one. With no inserts asked for, the insert and delete steps are absent from the
        // tables.
        for (double employee : m_database.FreshEmployees()) {
            m_recorder.Add(QStringLiteral("insert: navigator Insert"),
                           measure([&] { m_driver.ClickNavigator(nbInsert); }));
            // Through an integer, because QString::number on a double keeps six significant
            // digits: 12345678 would be typed as "1.23457e+07".
            const QString code = QString::number(qint64(employee));
            // The number of keys is part of the name, so codes of different lengths are reported
            // as different steps.
            m_recorder.Add(
                QStringLiteral("insert: typing the identification (%1 keys)").arg(code.size()),
                measure([&] { m_driver.TypeIdentification(code); }));
            m_recorder.Add(QStringLiteral("insert: Enter in DBECodEmpl (validation)"),
                           measure([&] { m_driver.PressEnterInIdentification(); }));
            // The contract was not typed: the data module's validation of COD_EMPL fills it in, so
            // a null here means that Enter did not bring the validation about.
            if (relation->FieldByName(QStringLiteral("NRO_CONT"))->IsNull())
                throw std::runtime_error("the validation filled no contract");
            m_recorder.Add(QStringLiteral("insert: navigator Post (apply)"),
                           measure([&] { m_driver.ClickNavigator(nbPost); }));
            if (relation->State() != dsBrowse || relation->ChangeCount() != 0)
                throw std::runtime_error("the inserted record did not reach the server");
            measureDeletion();
        }
    }

    // The order matters. The server is built on the database and the recorder's title reads both,
    // while destruction runs backwards: the driver unloads the window before its server and its
    // database go.
    TBenchSettings m_settings;
    TBenchDatabase m_database;
    TServerEnd m_server;
    TStepRecorder m_recorder;
    TWindowDriver m_driver;
};

TBenchSettings parseSettings(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the maintenance window's steps on a large relation."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("Relation records."),
                                  QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption mode(QStringLiteral("mode"),
                                  QStringLiteral("inprocess, http or both."),
                                  QStringLiteral("MODE"), QStringLiteral("both"));
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("Fewer runs of every step."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Writes the loaded window to a PNG."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption inserts(QStringLiteral("inserts"),
                                     QStringLiteral("Records the clerk inserts (0: none)."),
                                     QStringLiteral("N"));
    parser.addOptions({rows, mode, quick, screenshot, inserts});
    // Ends the process itself for --help and for options it doesn't know.
    parser.process(app);
    TBenchSettings settings;
    settings.rows = parser.value(rows).toInt();
    settings.screenshot = parser.value(screenshot);
    // Text that is no number reads as 0 and is refused here as well.
    if (settings.rows < 100)
        throw std::runtime_error("--rows needs at least 100 records");
    const QString chosen = parser.value(mode);
    if (chosen != QLatin1String("inprocess") && chosen != QLatin1String("http") &&
        chosen != QLatin1String("both"))
        throw std::runtime_error("--mode is inprocess, http or both");
    // Each switch is off when the other mode is named, so "both" leaves the two on.
    settings.inProcess = chosen != QLatin1String("http");
    settings.http = chosen != QLatin1String("inprocess");
    if (parser.isSet(quick)) {
        settings.loads = 2;
        settings.pageDowns = 5;
        settings.arrowDowns = 20;
        settings.jumps = 2;
        settings.switches = 2;
        settings.orders = 2;
        settings.edits = 2;
        settings.refreshes = 2;
        settings.inserts = 2;
    }
    // Comes after the quick settings, so an explicit count wins: --quick --inserts 7 inserts 7. A
    // negative count becomes 0.
    if (parser.isSet(inserts))
        settings.inserts = std::max(0, parser.value(inserts).toInt());
    return settings;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed.
    UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    PrepareBenchProcess();
    TTransportTally::SetEnabled(true);
    try {
        const TBenchSettings settings = parseSettings(app);
        QStringList slow;
        for (bool overHttp : {false, true}) {
            if (overHttp ? !settings.http : !settings.inProcess)
                continue;
            // Lives for one pass of the loop, so the first module and server are gone before the
            // second ones start. The tables are printed within the pass: a failure over HTTP
            // leaves the in-process figures already on the output.
            TWindowBench bench(settings, overHttp);
            const TStepRecorder &recorder = bench.Run();
            recorder.Print();
            for (const QString &step : recorder.SlowSteps(aimOf))
                slow << (overHttp ? QStringLiteral("http: ") : QStringLiteral("in-process: ")) +
                            step;
        }
        std::printf("\nSteps whose median is above their aim (%.0f ms; a column title's order "
                    "%.0f ms): %s\n",
                    kAimMs, kOrderAimMs,
                    slow.isEmpty() ? "none" : qPrintable(slow.join(QLatin1String("; "))));
        // Slow steps are reported and don't change the exit code; 1 is for a run that could not be
        // completed.
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "window-bench: %s\n", e.what());
    }
    return 1;
}

/*
 * Builds a report over two in-memory datasets, so that a listing can be prepared without a server.
 * The constructor creates the fields, connects datasets, wrappers and report, and opens the
 * company header; a test then calls open with its rows before preparing the report. Names reach
 * the listing through calculated fields that look them up in a shared table, so they are best set
 * before the rows are opened. The other helpers make rows, pick printed texts out of a prepared
 * page and run an external program on the output.
 */
#pragma once

#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/report/Report.h"
#include "platform/report/ReportDataSet.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// The listing template over in-memory datasets shaped as the data module's: the company
// header and the teacher–category records with their calculated names.
struct ListingFixture
{
    // One record as a test states it; open adds the company code and pads the contract.
    struct Row
    {
        double employee;
        const char *contract;
        int category; // < 0: null
    };

    // The datasets are declared before the wrappers and the report that use them. Members are
    // destroyed in reverse order, so the datasets go last.
    std::unique_ptr<TClientDataSet> company = std::make_unique<TClientDataSet>();
    std::unique_ptr<TClientDataSet> records = std::make_unique<TClientDataSet>();
    TReportDataSet gnEmpre;
    TReportDataSet nmDrdoc;
    TReport report;
    // Given names and surnames by employee; an employee missing here has no names.
    QHash<qlonglong, QPair<QString, QString>> names;
    // Counts the runs of the calculated-fields handler, so a test can tell how often records are
    // recalculated.
    int calculations = 0;
    // The variable names the report asked for, in order and with repeats.
    QStringList askedVariables;

    static QString templatePath()
    {
        // The macro is a string literal that the compiler joins to the rest, so the path doesn't
        // depend on the working directory.
        return QStringLiteral(TARVEL_SOURCE_DIR "/data/frxRNmDrdoc.json");
    }

    ListingFixture()
    {
        company->setObjectName(QStringLiteral("QryGnEmpre"));
        records->setObjectName(QStringLiteral("QryNmDrdoc"));
        new TSmallintField(records.get(), QStringLiteral("COD_EMPR"));
        new TFloatField(records.get(), QStringLiteral("COD_EMPL"));
        new TStringField(records.get(), QStringLiteral("NRO_CONT"), 12);
        new TSmallintField(records.get(), QStringLiteral("COD_CADO"));
        // The two calculated fields aren't in the packet that open builds; the handler below fills
        // them.
        auto *given =
            new TStringField(records.get(), QStringLiteral("DtfNmbEmpleado"), 40, fkCalculated);
        auto *surnames =
            new TStringField(records.get(), QStringLiteral("DtfApeEmpleado"), 40, fkCalculated);
        // The handlers capture this, so the fixture has to stay where it was built.
        records->OnCalcFields = [this, given, surnames](TDataSet *dataSet) {
            ++calculations;
            // The employee code is a float field while the table's keys are whole numbers, so 3.0
            // is looked up as 3.
            const auto found = names.constFind(
                qlonglong(dataSet->FieldByName(QStringLiteral("COD_EMPL"))->AsFloat()));
            given->SetAsString(found == names.constEnd() ? QString() : found->first);
            surnames->SetAsString(found == names.constEnd() ? QString() : found->second);
        };
        gnEmpre.UserName = QStringLiteral("QryGnEmpre");
        gnEmpre.SetDataSet(company.get());
        nmDrdoc.UserName = QStringLiteral("QryNmDrdoc");
        nmDrdoc.SetDataSet(records.get());
        report.LoadFromFile(templatePath());
        report.AddDataSet(&gnEmpre);
        report.AddDataSet(&nmDrdoc);
        // A fixed run time keeps a printed date or time the same from one run to the next.
        report.SetRunTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        // A name other than these two is recorded but its value is left as it came.
        report.OnGetValue = [this](const QString &name, QVariant &value) {
            askedVariables << name;
            if (name == QLatin1String("gStNomProg"))
                value = QStringLiteral("ZNmDrdoc");
            else if (name == QLatin1String("gStCodUsua"))
                value = QStringLiteral("ADMIN");
        };
        openCompany(QStringLiteral("Colegio San José"), QStringLiteral("800123456-7"));
    }

    // Blue, 120 by 60, with a yellow block of 60 by 30 in the centre, so a shifted or cropped logo
    // can be seen. The painter ends before the image is saved.
    static QByteArray logoPng()
    {
        QImage logo(120, 60, QImage::Format_RGB32);
        logo.fill(QColor(20, 90, 160));
        QPainter painter(&logo);
        painter.fillRect(30, 15, 60, 30, Qt::yellow);
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
        return bytes;
    }

    // The texts are padded with spaces to the declared widths, 60 and 20, and the logo travels as
    // base64 text. May be called again to replace the company, since it closes the dataset first.
    void openCompany(const QString &name, const QString &nit)
    {
        using nlohmann::json;
        company->Close();
        company->SetDataPacket(
            {{"fields", json::array({{{"name", "NOM_EMPR"}, {"type", "string"}, {"width", 60}},
                                     {{"name", "NIT_EMPR"}, {"type", "string"}, {"width", 20}},
                                     {{"name", "BMP_REPO"}, {"type", "blob"}}})},
             {"rows", json::array({json::array({name.leftJustified(60).toStdString(),
                                                nit.leftJustified(20).toStdString(),
                                                logoPng().toBase64().toStdString()})})}});
    }

    void open(const std::vector<Row> &rows)
    {
        using nlohmann::json;
        json packetRows = json::array();
        // A row {5, "C-1", -1} becomes 1, 5.0, "C-1" with nine spaces after it, and null. The
        // order must match that of the fields listed below.
        for (const Row &row : rows)
            packetRows.push_back(json::array(
                {1, row.employee, QString::fromUtf8(row.contract).leftJustified(12).toStdString(),
                 row.category < 0 ? json(nullptr) : json(row.category)}));
        records->Close();
        records->SetDataPacket(
            {{"fields", json::array({{{"name", "COD_EMPR"}, {"type", "smallint"}},
                                     {{"name", "COD_EMPL"}, {"type", "float"}},
                                     {{"name", "NRO_CONT"}, {"type", "string"}, {"width", 12}},
                                     {{"name", "COD_CADO"}, {"type", "smallint"}}})},
             {"rows", packetRows}});
    }

    // n records of one category, employees from `first` on, each named.
    static std::vector<Row> category(int code, int count, double first)
    {
        // category(2, 70, 100) gives employees 100 to 169, all with contract C-1.
        std::vector<Row> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({first + i, "C-1", code});
        return rows;
    }

    // The texts the master data band printed on each page.
    static QStringList masterTexts(const TPreparedPage &page, const QString &element)
    {
        // Keeps the order in which the page holds its bands and texts, so the list can be compared
        // row by row.
        QStringList texts;
        for (const TPreparedBand &band : page.bands)
            for (const TPreparedText &text : band.texts)
                if (band.band == QLatin1String("MasterData1") && text.element == element)
                    texts << text.text;
        return texts;
    }
};

// Joins groups of rows in the order written. The first vector is taken by value, so the caller's
// own stays as it was.
inline std::vector<ListingFixture::Row> operator+(std::vector<ListingFixture::Row> a,
                                                  const std::vector<ListingFixture::Row> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs a poppler tool and gives its standard output.
inline QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that doesn't start, takes over 30 seconds or exits with an error gives a text with
    // its error output, which then appears in the failed comparison.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

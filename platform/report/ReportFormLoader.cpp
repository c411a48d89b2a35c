#include "platform/report/ReportFormLoader.h"

#include "platform/app/Application.h"
#include "platform/app/DesignReader.h"
#include "platform/data/DataSet.h"
#include "platform/report/BandedDesign.h"
#include "platform/report/FormDesign.h"
#include "platform/report/PrinterSetupDialog.h"
#include "platform/report/QRExportFilters.h"

#include <QFont>
#include <QJsonArray>
#include <QWidget>

namespace {

const DesignProperties kForm{
    {"class", DesignType::Text},      {"name", DesignType::Text},
    {"components", DesignType::List}, {"Caption", DesignType::Text},
    {"OnCreate", DesignType::Text},   {"PixelsPerInch", DesignType::Number},
    {"Scaled", DesignType::Flag},
};

// What every component of the form states: its class and its name.
const DesignProperties kComponent{
    {"class", DesignType::Text, true},
    {"name", DesignType::Text, true},
};

const DesignProperties kFilterFont{
    {"Name", DesignType::Text},
    {"Size", DesignType::Number},
};

// Null is the answer for a class that is no filter, and loadComponent then passes the component on
// to the dataset loader.
QObject *newFilter(const QString &className, QObject *owner)
{
    if (className == QLatin1String("TQRTextFilter"))
        return new TQRTextFilter(owner);
    if (className == QLatin1String("TQRHTMLFilter"))
        return new TQRHTMLFilter(owner);
    if (className == QLatin1String("TQRCSVFilter"))
        return new TQRCSVFilter(owner);
    return nullptr;
}

} // namespace

TReportFormLoader::TReportFormLoader(QWidget *form, TDesignLoader::DataSetFactory factory)
    : m_form(form)
    , m_dataSets(form, std::move(factory))
    , m_reader(QStringLiteral("form design"), QString())
{}

void TReportFormLoader::HandleBandEvent(const QString &handlerName, TReport::BandEvent handler)
{
    // Kept here until loadReport copies it to the report it creates; a handler registered after
    // Load does not reach that report.
    m_bandEvents.insert(handlerName, std::move(handler));
}

void TReportFormLoader::HandleBeforePrint(const QString &handlerName, TQuickRep::PrintEvent handler)
{
    m_printEvents.insert(handlerName, std::move(handler));
}

void TReportFormLoader::Load(const QString &path)
{
    m_reader = DesignReader(QStringLiteral("form design"), path);
    loadForm(FormDesign::load(path));
}

void TReportFormLoader::loadForm(const QJsonObject &design)
{
    m_reader.check(design, design.value(QLatin1String("name")).toString(), kForm);
    if (design.contains(QLatin1String("Caption")))
        m_form->setWindowTitle(design.value(QLatin1String("Caption")).toString());
    const QString onCreate =
        design.value(QLatin1String("OnCreate")).toString(QStringLiteral("FormCreate"));
    if (onCreate != QLatin1String("FormCreate"))
        m_reader.fail(
            QStringLiteral("binds the creation to %1; a form's is FormCreate").arg(onCreate));
    const int pixelsPerInch = design.value(QLatin1String("PixelsPerInch")).toInt(96);
    if (pixelsPerInch != 96)
        m_reader.fail(QStringLiteral("is designed at %1 pixels per inch; reports are at 96")
                          .arg(pixelsPerInch));
    const QJsonArray components = design.value(QLatin1String("components")).toArray();
    for (const QJsonValue &component : components)
        loadComponent(component.toObject());
    // Elements may print the form's own datasets, which exist only now.
    for (const QJsonValue &component : components) {
        const QJsonObject object = component.toObject();
        if (object.value(QLatin1String("class")) == QLatin1String("TQuickRep"))
            linkElementDataSets(
                m_form->findChild<TQuickRep *>(object.value(QLatin1String("name")).toString()),
                object);
    }
    auto *report = m_form->findChild<TQuickRep *>();
    for (TPrinterSetupDialog *dialog : m_form->findChildren<TPrinterSetupDialog *>())
        dialog->SetPrinter(report ? report->Printer() : nullptr);
}

void TReportFormLoader::loadComponent(const QJsonObject &design)
{
    const QString className = design.value(QLatin1String("class")).toString();
    const QString name = design.value(QLatin1String("name")).toString();
    if (className == QLatin1String("TQuickRep")) {
        loadReport(design);
    } else if (className == QLatin1String("TPrinterSetupDialog")) {
        m_reader.check(design, name, kComponent);
        (new TPrinterSetupDialog(m_form))->setObjectName(name);
    } else if (QObject *filter = newFilter(className, m_form)) {
        filter->setObjectName(name);
        loadFilter(filter, design);
    } else {
        // Anything else is a dataset, or the data-module loader names the unknown class.
        m_dataSets.LoadComponent(design, m_reader);
    }
}

void TReportFormLoader::loadReport(const QJsonObject &design)
{
    auto *report = new TQuickRep(m_form);
    report->setObjectName(design.value(QLatin1String("name")).toString());
    for (auto it = m_bandEvents.begin(); it != m_bandEvents.end(); ++it)
        report->HandleBandEvent(it.key(), it.value());
    if (design.contains(QLatin1String("BeforePrint"))) {
        const QString handler = design.value(QLatin1String("BeforePrint")).toString();
        if (!m_printEvents.contains(handler))
            m_reader.fail(QStringLiteral("names a handler %1 that its owner lacks").arg(handler));
        report->BeforePrint = m_printEvents.value(handler);
    }
    report->LoadDesign(design, m_reader.file());
    const QString link = design.value(QLatin1String("DataSet")).toString();
    if (link.isEmpty())
        return;
    QPointer<TQuickRep> target(report);
    Application().RequestLink(report, link, [target](QObject *dataSet) {
        if (target)
            target->SetDataSet(qobject_cast<TDataSet *>(dataSet));
    });
}

void TReportFormLoader::linkElementDataSets(TQuickRep *report, const QJsonObject &design)
{
    QStringList links;
    for (const QJsonValue &band : design.value(QLatin1String("bands")).toArray()) {
        for (const QJsonValue &element :
             band.toObject().value(QLatin1String("elements")).toArray()) {
            const QString link = element.toObject().value(QLatin1String("DataSet")).toString();
            if (!link.isEmpty() && !links.contains(link) &&
                link != design.value(QLatin1String("DataSet")).toString())
                links << link;
        }
    }
    for (const QString &link : links) {
        const QString userName = BandedDesign::dataSetUserName(link);
        if (!link.contains(QLatin1Char('.'))) {
            auto *own = m_form->findChild<TDataSet *>(link, Qt::FindDirectChildrenOnly);
            if (!own)
                m_reader.fail(
                    QStringLiteral("prints from a dataset %1 that the form lacks").arg(link));
            report->SetElementDataSet(userName, own);
            continue;
        }
        QPointer<TQuickRep> target(report);
        Application().RequestLink(report, link, [target, userName](QObject *dataSet) {
            if (target)
                target->SetElementDataSet(userName, qobject_cast<TDataSet *>(dataSet));
        });
    }
}

void TReportFormLoader::loadFilter(QObject *filter, const QJsonObject &design)
{
    m_reader.check(design, filter->objectName(),
                   kComponent + DesignReader::declaredBy(*filter->metaObject()));
    for (auto it = design.begin(); it != design.end(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("class") || key == QLatin1String("name"))
            continue;
        QVariant value = it.value().toVariant();
        if (it.value().isObject()) {
            const QJsonObject font = it.value().toObject();
            m_reader.check(font, filter->objectName() + QLatin1Char('.') + key, kFilterFont);
            value = QFont(font.value(QLatin1String("Name")).toString(),
                          font.value(QLatin1String("Size")).toInt());
        }
        if (!filter->setProperty(key.toLatin1().constData(), value))
            m_reader.fail(QStringLiteral("gives %1.%2 a value it cannot take")
                              .arg(filter->objectName(), key));
    }
}

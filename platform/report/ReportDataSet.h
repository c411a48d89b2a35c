#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataSet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class TField;

// A dataset wrapper: presents a dataset to report designs under a user name, with all its
// fields under their own names. Preparation walks the dataset's own cursor with the controls
// disabled, so calculated fields are computed for every record, and puts the cursor back.
class TARVEL_PLATFORM_EXPORT TReportDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TReportDataSet(QObject *parent = nullptr);
    ~TReportDataSet() override;

    QString UserName;
    bool CloseDataSource = false; // close the dataset after a run
    bool BCDToCurrency = false;   // kept as stored; the platform has no BCD fields

    TDataSet *DataSet() const { return m_dataSet.data(); }
    void SetDataSet(TDataSet *dataSet) { m_dataSet = dataSet; }

    // The dataset's position, as scripts read it: RecNo 1-based, equal to RecordCount on the
    // last record and still so once the walk has run past it.
    int RecNo() const;
    int RecordCount() const;
    bool Eof() const;
    // A field's text as a report prints it: fixed-width text without its trailing blanks,
    // numbers and dates as the field writes them, null as nothing.
    QString FieldText(const QString &fieldName) const;
    QVariant FieldValue(const QString &fieldName) const;
    bool HasField(const QString &fieldName) const;

private:
    TField *field(const QString &fieldName) const;

    QPointer<TDataSet> m_dataSet;
};

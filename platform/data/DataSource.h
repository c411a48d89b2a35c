#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataSet.h"
#include "platform/data/DataTypes.h"

#include <QObject>
#include <QPointer>

#include <functional>

class TDataSet;
class TField;

// Links views (grids, edits, navigators) to a dataset: it tells them what changed and passes
// on the window of records a grid shows.
class TARVEL_PLATFORM_EXPORT TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *parent = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet.data(); }
    void SetDataSet(TDataSet *dataSet);
    TDataSetState State() const;
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    // A grid registers the records it shows (firstRecNo 1-based), so that the dataset computes
    // calculated fields for those records only.
    void SetViewWindow(int firstRecNo, int count);

    // field is null when the whole record or dataset changed.
    std::function<void(TDataSource *, TField *)> OnDataChange;
    std::function<void(TDataSource *)> OnStateChange;
    // Before a post: an edit writes its pending text into its field.
    std::function<void(TDataSource *)> OnUpdateData;

signals:
    void DataSetChanged();             // opened, closed, refreshed, records added or removed
    void RecordsAppended();            // records of the open's answer arrived behind the others
    void DataSetScrolled();            // the current record moved
    void RecordChanged(TField *field); // a value of the current record changed
    void StateChanged();
    void UpdateData();

private:
    friend class TDataSet;
    void dataSetChanged();
    void recordsAppended();
    void dataSetScrolled();
    void recordChanged(TField *field);
    void stateChanged();
    void updateData();

    QPointer<TDataSet> m_dataSet;
    bool m_enabled = true;
};

/*
 * Relays a dataset's notifications to the views attached to it. The dataset calls the private
 * notifiers, which emit the signal first and then call the handler, where there is one and it is
 * set. While the source is disabled they pass on nothing.
 */
#include "platform/data/DataSource.h"

#include "platform/data/DataSet.h"

TDataSource::TDataSource(QObject *parent)
    : QObject(parent)
{}

TDataSource::~TDataSource()
{
    // The QPointer is null if the dataset was destroyed first.
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addDataSource(this);
    // Sent for a null dataset too, so that views learn the source is now inactive.
    dataSetChanged();
    stateChanged();
}

// A disabled source reports dsInactive even while its dataset is open.
TDataSetState TDataSource::State() const
{
    return m_dataSet && m_enabled ? m_dataSet->State() : dsInactive;
}

void TDataSource::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    // The flag changes before the notifiers test it, so they speak on enabling and stay silent on
    // disabling.
    m_enabled = enabled;
    dataSetChanged();
    stateChanged();
}

void TDataSource::SetViewWindow(int firstRecNo, int count)
{
    if (m_dataSet && m_enabled)
        m_dataSet->SetBufferWindow(firstRecNo, count);
}

void TDataSource::recordsAppended()
{
    if (m_enabled)
        emit RecordsAppended();
}

void TDataSource::dataSetChanged()
{
    if (!m_enabled)
        return;
    emit DataSetChanged();
    if (OnDataChange)
        OnDataChange(this, nullptr);
}

void TDataSource::dataSetScrolled()
{
    if (!m_enabled)
        return;
    emit DataSetScrolled();
    if (OnDataChange)
        OnDataChange(this, nullptr);
}

void TDataSource::recordChanged(TField *field)
{
    if (!m_enabled)
        return;
    emit RecordChanged(field);
    if (OnDataChange)
        OnDataChange(this, field);
}

void TDataSource::stateChanged()
{
    if (!m_enabled)
        return;
    emit StateChanged();
    if (OnStateChange)
        OnStateChange(this);
}

void TDataSource::updateData()
{
    if (!m_enabled)
        return;
    emit UpdateData();
    if (OnUpdateData)
        OnUpdateData(this);
}

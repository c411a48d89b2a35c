#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataSource.h"

#include <QLineEdit>
#include <QPointer>

class TDataSet;
class TDataSource;
class TField;

// The most characters an edit of the field takes: a string field's size; numbers and the rest
// have no limit but QLineEdit's own (32767).
TARVEL_PLATFORM_EXPORT int FieldMaxLength(const TField *field);

// A data-aware edit, as the classic controls behave: the first keystroke that changes the text
// puts the dataset into edit (or keeps it in insert); the text goes to the field on Enter, when
// the edit loses the focus, or when the record is posted; a refused value leaves the text
// selected with the focus in the edit; Escape gives back the field's value.
class TARVEL_PLATFORM_EXPORT TDBEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
public:
    explicit TDBEdit(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_source; }
    void SetDataSource(TDataSource *source);
    const QString &DataField() const { return m_dataField; }
    void setDataField(const QString &fieldName);
    TField *Field() const;

    // Writes a changed text into the field; raises what the field raises.
    void UpdateRecord();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    TDataSet *dataSet() const;
    bool canModify() const;
    bool beginEdit();
    void showFieldValue();
    void fieldChanged(TField *field);
    void restoreAfterRefusal();

    QPointer<TDataSource> m_source;
    QString m_dataField;
    bool m_modified = false;
};

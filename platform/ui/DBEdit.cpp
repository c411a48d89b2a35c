#include "platform/ui/DBEdit.h"

#include "platform/app/EventGuard.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QFocusEvent>
#include <QKeyEvent>

int FieldMaxLength(const TField *field)
{
    constexpr int unlimited = 32767;
    return field && field->DataType() == ftString && field->Size() > 0 ? field->Size() : unlimited;
}

TDBEdit::TDBEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { m_modified = true; });
}

void TDBEdit::SetDataSource(TDataSource *source)
{
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    if (source) {
        connect(source, &TDataSource::DataSetChanged, this, &TDBEdit::showFieldValue);
        connect(source, &TDataSource::DataSetScrolled, this, &TDBEdit::showFieldValue);
        connect(source, &TDataSource::StateChanged, this, &TDBEdit::showFieldValue);
        connect(source, &TDataSource::RecordChanged, this, &TDBEdit::fieldChanged);
        // Runs inside Post: a refusal here stops the post, so it must propagate.
        connect(source, &TDataSource::UpdateData, this, [this] {
            try {
                UpdateRecord();
            } catch (...) {
                restoreAfterRefusal();
                throw;
            }
        });
    }
    showFieldValue();
}

void TDBEdit::setDataField(const QString &fieldName)
{
    m_dataField = fieldName;
    showFieldValue();
}

TDataSet *TDBEdit::dataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

TField *TDBEdit::Field() const
{
    TDataSet *set = dataSet();
    return set && set->Active() ? set->FindField(m_dataField) : nullptr;
}

bool TDBEdit::canModify() const
{
    const TField *field = Field();
    return field && !field->ReadOnly() && !field->Calculated() && !field->Lookup();
}

void TDBEdit::showFieldValue()
{
    if (m_modified && dataSet() && (dataSet()->State() == dsEdit || dataSet()->State() == dsInsert))
        return; // the user's pending text stays until it is written or given back
    m_modified = false;
    const TField *field = Field();
    // A string field holds no more than its size; numbers have no such limit.
    setMaxLength(FieldMaxLength(field));
    setText(field ? field->DisplayText(field->Value()) : QString());
    setReadOnly(!canModify());
    // What cannot be typed into is out of the tab order; a click still selects its text.
    setFocusPolicy(canModify() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TDBEdit::fieldChanged(TField *field)
{
    if (!field || field->FieldName().compare(m_dataField, Qt::CaseInsensitive) == 0 ||
        Field() == nullptr || Field()->Calculated() || Field()->Lookup())
        showFieldValue();
}

bool TDBEdit::beginEdit()
{
    TDataSet *set = dataSet();
    if (!canModify() || !set)
        return false;
    if (set->State() == dsEdit || set->State() == dsInsert)
        return true;
    return GuardEvent(this, [set] { set->Edit(); });
}

void TDBEdit::UpdateRecord()
{
    if (!m_modified)
        return;
    TField *field = Field();
    if (!field)
        return;
    field->SetAsString(text());
    m_modified = false;
    showFieldValue();
}

void TDBEdit::restoreAfterRefusal()
{
    setFocus();
    selectAll();
}

void TDBEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (GuardEvent(
                this, [this] { UpdateRecord(); }, [this] { restoreAfterRefusal(); }))
            selectAll();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_modified) {
        m_modified = false;
        showFieldValue();
        selectAll();
        event->accept();
        return;
    }
    // Try the key on a copy of the state first: only a key that changes the text starts the edit.
    const QString before = text();
    const int cursor = cursorPosition();
    const int selectionStart = this->selectionStart();
    const int selectionLength = this->selectionLength();
    const bool wasReadOnly = isReadOnly();
    setReadOnly(false);
    blockSignals(true);
    QLineEdit::keyPressEvent(event);
    const bool changes = text() != before;
    if (changes) {
        setText(before);
        if (selectionStart >= 0)
            setSelection(selectionStart, selectionLength);
        else
            setCursorPosition(cursor);
    }
    blockSignals(false);
    setReadOnly(wasReadOnly);
    if (!changes)
        return;
    if (!beginEdit())
        return;
    // Entering edit mode refreshed the text from the field; put the user's position back.
    if (text() != before)
        setText(before);
    if (selectionStart >= 0)
        setSelection(selectionStart, selectionLength);
    else
        setCursorPosition(cursor);
    QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Only a move to another control of the window leaves the edit; a message box or another
    // window taking the focus does not (else a refusal's own message would refuse it again).
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (m_modified)
        GuardEvent(
            this, [this] { UpdateRecord(); }, [this] { restoreAfterRefusal(); });
}

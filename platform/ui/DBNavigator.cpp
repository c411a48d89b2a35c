#include "platform/ui/DBNavigator.h"

#include "platform/app/EventGuard.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QShortcut>
#include <QToolButton>

namespace {

// Object names by which a button can be found from outside, as with findChild or a style sheet;
// they stay in the enum's order.
const char *const kButtonNames[kNavigateButtonCount] = {
    "BtnFirst",  "BtnPrior", "BtnNext", "BtnLast",   "BtnInsert",
    "BtnDelete", "BtnEdit",  "BtnPost", "BtnCancel", "BtnRefresh"};

// Glyphs every font of the machines has (Latin-1 and the basic arrows and marks).
const char16_t *const kGlyphs[kNavigateButtonCount] = {u"\u00AB", u"\u2039", u"\u203A", u"\u00BB",
                                                       u"+",      u"\u2212", u"\u270E", u"\u2714",
                                                       u"\u2716", u"\u21BB"};

} // namespace

TDBNavigator::TDBNavigator(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(kButtonNames[i]));
        button->setText(QString::fromUtf16(kGlyphs[i]));
        button->setFixedSize(24, 24);
        button->setAutoRaise(true);
        layout->addWidget(button);
        m_buttons[i] = button;
        const auto which = TNavigateBtn(i);
        // The buttons take no focus: a refusal gives it back to the control that had it.
        connect(button, &QToolButton::clicked, this, [this, which] {
            QWidget *focused = QApplication::focusWidget();
            GuardEvent(focused ? focused : this, [&] { BtnClick(which); });
        });
    }
    addShortcut(nbPost, QKeySequence(Qt::CTRL | Qt::Key_S));
    addShortcut(nbCancel, QKeySequence(Qt::Key_Escape));
    SetHints({});
    updateButtons();
}

void TDBNavigator::addShortcut(TNavigateBtn button, const QKeySequence &keys)
{
    // Anywhere in the navigator's window; a key does what its button does, when it may.
    auto *shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    // Tells SetVisibleButtons which button's bit governs this key.
    shortcut->setProperty("navigateButton", int(button));
    connect(shortcut, &QShortcut::activated, this, [this, button] {
        // The shortcut is not tied to the button's enabled state, and BtnClick does not test it,
        // so it is tested here.
        if (!m_buttons[button]->isEnabled())
            return;
        // The guard is given the widget the user was working in, or the navigator when nothing has
        // the focus.
        QWidget *focused = QApplication::focusWidget();
        GuardEvent(focused ? focused : this, [&] { BtnClick(button); });
    });
}

QStringList TDBNavigator::standardHints()
{
    return {QStringLiteral("Primer registro"),        QStringLiteral("Registro anterior"),
            QStringLiteral("Registro siguiente"),     QStringLiteral("Último registro"),
            QStringLiteral("Insertar registro"),      QStringLiteral("Borrar registro"),
            QStringLiteral("Editar registro"),        QStringLiteral("Grabar cambios (Ctrl+S)"),
            QStringLiteral("Cancelar cambios (Esc)"), QStringLiteral("Refrescar datos")};
}

void TDBNavigator::SetDataSource(TDataSource *source)
{
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    if (source) {
        // These three signals have the same type, so a single loop can connect them.
        for (auto signal : {&TDataSource::DataSetChanged, &TDataSource::DataSetScrolled,
                            &TDataSource::StateChanged})
            connect(source, signal, this, &TDBNavigator::updateButtons);
        connect(source, &TDataSource::RecordChanged, this, &TDBNavigator::updateButtons);
    }
    updateButtons();
}

void TDBNavigator::SetVisibleButtons(unsigned visible)
{
    m_visible = visible;
    // Showing only Post and Cancel, buttons 7 and 8, takes the mask 128 + 256 = 384.
    for (int i = 0; i < kNavigateButtonCount; ++i)
        m_buttons[i]->setVisible(visible & (1u << i));
    // A hidden button's key is left to the window (Esc closes a dialog with a navigator).
    for (QShortcut *shortcut : findChildren<QShortcut *>(QString(), Qt::FindDirectChildrenOnly))
        shortcut->setEnabled(visible & (1u << shortcut->property("navigateButton").toInt()));
}

void TDBNavigator::SetHints(const QStringList &hints)
{
    m_hints = hints;
    const QStringList standard = standardHints();
    // A short list or an empty entry falls back to the standard hint for that button alone, so a
    // caller may replace just some of them.
    for (int i = 0; i < kNavigateButtonCount; ++i)
        m_buttons[i]->setToolTip(i < hints.size() && !hints[i].isEmpty() ? hints[i] : standard[i]);
}

void TDBNavigator::updateButtons()
{
    TDataSet *set = m_source ? m_source->DataSet() : nullptr;
    // The order of the tests matters: ButtonEnabled uses the dataset without checking it for null.
    for (int i = 0; i < kNavigateButtonCount; ++i)
        m_buttons[i]->setEnabled(set && set->Active() && ButtonEnabled(TNavigateBtn(i), set));
}

bool TDBNavigator::ButtonEnabled(TNavigateBtn button, const TDataSet *set) const
{
    // An open edit or insert blocks moving, deleting and a second edit, and is what enables Post
    // and Cancel. Otherwise Bof disables First and Prior, Eof disables Next and Last, and an empty
    // dataset disables Delete and Edit.
    const bool editing = set->State() == dsEdit || set->State() == dsInsert;
    switch (button) {
    case nbFirst:
    case nbPrior:
        return !editing && !set->Bof();
    case nbNext:
    case nbLast:
        return !editing && !set->Eof();
    case nbInsert:
    case nbRefresh:
        return true;
    case nbDelete:
    case nbEdit:
        return !editing && !set->IsEmpty();
    case nbPost:
    case nbCancel:
        return editing;
    }
    return false;
}

void TDBNavigator::BtnClick(TNavigateBtn button)
{
    TDataSet *set = m_source ? m_source->DataSet() : nullptr;
    if (!set)
        return;
    // Cancel is the default answer, and anything but Ok ends the call before both the action and
    // OnClick.
    if (button == nbDelete && ConfirmDelete &&
        MessageDlg(QStringLiteral("¿Borrar el registro?"), QMessageBox::Question,
                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // If the action raises, OnClick is skipped and the error goes on to the caller; for clicks and
    // keys that is the guard.
    DoAction(button, set);
    if (OnClick)
        OnClick(button);
}

void TDBNavigator::DoAction(TNavigateBtn button, TDataSet *set)
{
    // A value outside the enum matches no case and does nothing.
    switch (button) {
    case nbFirst:
        set->First();
        break;
    case nbPrior:
        set->Prior();
        break;
    case nbNext:
        set->Next();
        break;
    case nbLast:
        set->Last();
        break;
    case nbInsert:
        set->Insert();
        break;
    case nbDelete:
        set->Delete();
        break;
    case nbEdit:
        set->Edit();
        break;
    case nbPost:
        set->Post();
        break;
    case nbCancel:
        set->Cancel();
        break;
    case nbRefresh:
        set->Refresh();
        break;
    }
}

/*
 * Gives windows and data modules their default create hooks, passes window events through a guard
 * and widens labels to their captions. A close arrives as an event, so closeEvent runs inside the
 * guard of event and puts a second one around CloseQuery. CloseForUnload takes the same path with
 * m_unloading set, and then the answer no longer decides.
 */
#include "platform/app/Forms.h"

#include "platform/app/EventGuard.h"

#include <QCloseEvent>
#include <QLabel>

TForm::TForm(QWidget *parent)
    : QWidget(parent)
{}

TForm::~TForm() = default;

void TForm::FormCreate(QObject *) {}

void TForm::CloseForUnload()
{
    m_unloading = true;
    close();
    m_unloading = false;
}

bool TForm::CloseQuery(bool)
{
    return true;
}

bool TForm::event(QEvent *event)
{
    bool handled = true;
    GuardView(this, [&] { handled = QWidget::event(event); });
    return handled;
}

void TForm::closeEvent(QCloseEvent *event)
{
    const bool canWait = !m_unloading;
    bool canClose = true;
    // A failure while asking keeps the form open where it can stay.
    if (!GuardEvent(this, [&] { canClose = CloseQuery(canWait); }))
        canClose = false;
    if (canClose || !canWait)
        event->accept();
    else
        event->ignore();
}

TDataModule::TDataModule(QObject *parent)
    : QObject(parent)
{}

TDataModule::~TDataModule() = default;

void TDataModule::DataModuleCreate(QObject *) {}

void FitLabelsToCaptions(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->pixmap().isNull())
            continue;
        const int grow = label->sizeHint().width() - label->width();
        if (grow <= 0)
            continue;
        const Qt::Alignment alignment = label->alignment();
        // A label 40 wide with a hint of 50 grows by 10: centred it moves 5 left, right-aligned
        // 10, otherwise it stays.
        const int left = alignment & Qt::AlignHCenter ? grow / 2
                         : alignment & Qt::AlignRight ? grow
                                                      : 0;
        label->setGeometry(label->x() - left, label->y(), label->width() + grow, label->height());
    }
}

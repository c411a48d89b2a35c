#include "platform/report/PrinterSetupDialog.h"

#include "platform/app/Exception.h"
#include "platform/app/MessageDlg.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSpinBox>

namespace {

// Qt's dialog shows its page range and copies whatever its options say, when it is shown: they
// are hidden once it has been.
class RangeAndCopiesHider : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        // Both controls are found by their object names inside Qt's own dialog; where a name is
        // not found, nothing is hidden.
        if (auto *range = watched->findChild<QGroupBox *>(QStringLiteral("gbPrintRange")))
            range->hide();
        if (auto *copies = watched->findChild<QSpinBox *>(QStringLiteral("copies")))
            copies->parentWidget()->hide();
        // False lets the dialog go on to handle its own show event.
        return false;
    }
};

std::optional<QStringList> &installedPrinters()
{
    static std::optional<QStringList> names;
    return names;
}

} // namespace

TPrinterSetupDialog::TPrinterSetupDialog(QObject *parent)
    : QObject(parent)
{}

TPrinterSetupDialog::~TPrinterSetupDialog() = default;

bool TPrinterSetupDialog::Execute()
{
    if (!m_printer)
        throw Exception(QStringLiteral("El diálogo %1 no tiene impresora.").arg(objectName()));
    // Qt's dialog would show an empty printer box: there is nothing to set up.
    const QStringList printers =
        installedPrinters().value_or(QPrinterInfo::availablePrinterNames());
    if (printers.isEmpty()) {
        ShowMessage(QStringLiteral("No hay impresoras instaladas."));
        return false;
    }
    QPrintDialog dialog(m_printer, QApplication::activeWindow());
    dialog.setObjectName(objectName());
    dialog.setWindowTitle(QStringLiteral("Configurar impresión"));
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    RangeAndCopiesHider hider;
    dialog.installEventFilter(&hider);
    return dialog.exec() == QDialog::Accepted;
}

void TPrinterSetupDialog::SetInstalledPrinters(const std::optional<QStringList> &names)
{
    installedPrinters() = names;
}

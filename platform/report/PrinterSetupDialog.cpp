#include "platform/report/PrinterSetupDialog.h"

#include "platform/app/Exception.h"

#include <QApplication>
#include <QGroupBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>

TPrinterSetupDialog::TPrinterSetupDialog(QObject *parent)
    : QObject(parent)
{}

TPrinterSetupDialog::~TPrinterSetupDialog() = default;

bool TPrinterSetupDialog::Execute()
{
    if (!m_printer)
        throw Exception(QStringLiteral("El diálogo %1 no tiene impresora.").arg(objectName()));
    QPrintDialog dialog(m_printer, QApplication::activeWindow());
    dialog.setObjectName(objectName());
    dialog.setWindowTitle(QStringLiteral("Configurar impresión"));
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    // Qt's dialog keeps its page range and copies in its options whatever the options say.
    if (auto *range = dialog.findChild<QGroupBox *>(QStringLiteral("gbPrintRange")))
        range->hide();
    if (auto *copies = dialog.findChild<QSpinBox *>(QStringLiteral("copies")))
        copies->parentWidget()->hide();
    return dialog.exec() == QDialog::Accepted;
}

#pragma once

#include "TarvelPlatformExport.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class QPrinter;

// The system's standard printer-setup dialog: the printer and its paper, without print range
// or copies.
class TARVEL_PLATFORM_EXPORT TPrinterSetupDialog : public QObject
{
    Q_OBJECT
public:
    explicit TPrinterSetupDialog(QObject *parent = nullptr);
    ~TPrinterSetupDialog() override;

    // The printer the dialog sets up.
    void SetPrinter(QPrinter *printer) { m_printer = printer; }
    QPrinter *Printer() const { return m_printer; }

    // Shows the dialog modally; true when the user accepted it. Without printers it says so
    // and shows nothing to pick.
    bool Execute();

    // The printers every dialog takes as installed; none given: the system's. For tests of the
    // dialog on a machine without printers.
    static void SetInstalledPrinters(const std::optional<QStringList> &names);

private:
    QPrinter *m_printer = nullptr;
};

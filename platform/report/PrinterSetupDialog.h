#pragma once

#include <QObject>
#include <QPointer>

class QPrinter;

// The system's standard printer-setup dialog: the printer and its paper, without print range
// or copies.
class TPrinterSetupDialog : public QObject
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

private:
    QPrinter *m_printer = nullptr;
};

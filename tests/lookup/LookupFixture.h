#pragma once

#include "tests/support/ModuleFixture.h"

#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TCaptura;
class TZPField;

// The module loaded with its window shown, and the lookup dialog worked as a clerk works it.
class LookupFixture : public ModuleFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    // True: the module reaches the database through a server over loopback HTTP.
    virtual bool overHttp() const { return false; }

    // Opens the dialog through the button's click (or AbrirCaptura for a button of the test's
    // own) and runs work on it once it is up; the step closes the dialog if work left it open.
    void clickPicker(TZPField *button, const std::function<void(TCaptura *)> &work);
    bool openLookup(TZPField *button, const std::function<void(TCaptura *)> &work);

    // A button of the test's own on the window's connection, for settings the window's two
    // buttons do not have.
    TZPField *testButton(const QStringList &sql, const QStringList &variables,
                         const QStringList &destino, const QStringList &titulos);

    // What the dialog's grid lists: one entry per row, the columns' texts joined with '|'.
    static QStringList gridRows(TCaptura *dialog);
    static QStringList gridTitles(TCaptura *dialog);
    // The clerk picks the search column by its title and types into the search box.
    static void searchFor(TCaptura *dialog, const QString &title, const QString &text);
    static void clickAccept(TCaptura *dialog);
    // Adds employees with one contract each to the test database, for searches over known names.
    void addEmployee(int company, double code, const QString &names, const QString &contract);

    std::unique_ptr<TZPField> m_button;
};

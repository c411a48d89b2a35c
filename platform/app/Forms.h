#pragma once

#include "platform/app/Application.h"

#include <QObject>
#include <QWidget>

// A form: a window whose components come from its stored design, made through
// Application().CreateForm, which runs FormCreate once the form is linked.
class TForm : public QWidget, public TCreatedObject
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    virtual void FormCreate(QObject *Sender);
    // Runs the form's close handling, as when a user closes it.
    void Close() { close(); }

private:
    void DoCreate() final { FormCreate(this); }
};

// A data module: a non-visual container of datasets and other components.
class TDataModule : public QObject, public TCreatedObject
{
    Q_OBJECT
public:
    explicit TDataModule(QObject *parent = nullptr);
    ~TDataModule() override;

    virtual void DataModuleCreate(QObject *Sender);

private:
    void DoCreate() final { DataModuleCreate(this); }
};

#pragma once

#include "TarvelPlatformExport.h"

#include "platform/app/Application.h"

#include <QObject>
#include <QWidget>

class QCloseEvent;

// A form: a window whose components come from its stored design, made through
// Application().CreateForm, which runs FormCreate once the form is linked.
class TARVEL_PLATFORM_EXPORT TForm : public QWidget, public TCreatedObject
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    virtual void FormCreate(QObject *Sender);
    // Runs the form's close handling, as when a user closes it; false when the form stays open.
    bool Close() { return close(); }
    // The close of an unload, which cannot wait: the close handling runs as for a user's close,
    // but the form closes whatever it would have kept open.
    void CloseForUnload();

protected:
    // Whether the form may close now. canWait is false when it closes all the same (an unload):
    // what it cannot finish then, it gives up.
    virtual bool CloseQuery(bool canWait);
    void closeEvent(QCloseEvent *event) override;
    // Every event of the form runs inside the view guard, whatever handler it reaches.
    bool event(QEvent *event) override;

private:
    void DoCreate() final { FormCreate(this); }

    bool m_unloading = false;
};

// A data module: a non-visual container of datasets and other components.
class TARVEL_PLATFORM_EXPORT TDataModule : public QObject, public TCreatedObject
{
    Q_OBJECT
public:
    explicit TDataModule(QObject *parent = nullptr);
    ~TDataModule() override;

    virtual void DataModuleCreate(QObject *Sender);

private:
    void DoCreate() final { DataModuleCreate(this); }
};

// Labels of a design drawn with another font size themselves to their caption, as the classic
// ones do (the substitute fonts are a few pixels wider): wider, never narrower, a centred label
// about its centre, a right-aligned one leftwards.
TARVEL_PLATFORM_EXPORT void FitLabelsToCaptions(QWidget *root);

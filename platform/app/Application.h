#pragma once

#include "TarvelPlatformExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// An object made through TApplication::CreateForm: its stored components are built by its
// constructor; its creation handler runs once the application has linked it.
class TARVEL_PLATFORM_EXPORT TCreatedObject
{
public:
    virtual ~TCreatedObject();
    virtual void DoCreate() = 0;
};

// The application object shared by the host and the module. The host creates the QApplication;
// this object owns every form and data module made through CreateForm, carries the integer Tag
// (the current company code) and the exception display.
class TARVEL_PLATFORM_EXPORT TApplication : public QObject
{
    Q_OBJECT
public:
    enum class Display {
        Screen, // a message box
        Batch,  // written to standard error
        Test    // recorded; a test takes what it expects
    };

    static TApplication &instance();

    int Tag = 0;

    template <class T> void CreateForm(QPointer<T> &ref)
    {
        T *object = new T();
        ref = object;
        create(object, object);
    }

    // The live objects that this application owns, in creation order.
    QList<QObject *> Components() const;
    int ComponentCount() const { return int(Components().size()); }

    // A by-name link "Owner.Component" from requester to a component of another object. It is
    // resolved as soon as both exist; a link to an object not yet created waits for CreateForm.
    void RequestLink(QObject *requester, const QString &path,
                     std::function<void(QObject *)> assign);

    // The exception display.
    void SetDisplay(Display display) { m_display = display; }
    Display display() const { return m_display; }
    void ShowException(const QString &message);
    // Shown once the current event has returned, so that a handler's failure does not nest a
    // dialog inside the event that raised it.
    // afterShown runs once the clerk has seen it (at once on the batch and test displays).
    void QueueException(const QString &message, std::function<void()> afterShown = {});
    // How many messages have been shown on any display: a batch run that showed one failed.
    int ShownCount() const { return m_shownCount; }
    // Test display: the messages shown so far, cleared by taking them.
    QStringList TakeShownMessages();

    // Frees every owned object, newest first.
    void FreeAll();

private:
    TApplication() = default;
    ~TApplication() override;
    void create(QObject *object, TCreatedObject *creation);
    void resolveLinks();

    struct Link
    {
        QPointer<QObject> requester;
        QString owner;
        QString component;
        std::function<void(QObject *)> assign;
    };

    std::vector<QPointer<QObject>> m_owned;
    std::vector<Link> m_links;
    Display m_display = Display::Screen;
    QStringList m_shown;
    int m_shownCount = 0;
};

// The one application object, as the module and the host spell it.
inline TApplication &Application()
{
    return TApplication::instance();
}

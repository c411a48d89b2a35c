#pragma once

#include "TarvelPlatformExport.h"

#include <QString>

#include <exception>
#include <functional>
#include <string>

// The general exception class: a refused value or action, carrying the message shown to the user.
class TARVEL_PLATFORM_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

    // What follows once the clerk has seen the message (the message box's OK): the window shows
    // what the message announced. Run by the exception display, never raises.
    const std::function<void()> &AfterShown() const { return m_afterShown; }
    void SetAfterShown(std::function<void()> action) { m_afterShown = std::move(action); }

private:
    QString m_message;
    std::string m_utf8;
    std::function<void()> m_afterShown;
};

// The server could not be reached or the connection broke: the call may or may not have run.
class TARVEL_PLATFORM_EXPORT EConnectionLost : public Exception
{
public:
    using Exception::Exception;
    ~EConnectionLost() override;

    // The connection was already lost at the previous call, and that was reported.
    bool Repeated() const { return m_repeated; }
    void SetRepeated(bool repeated) { m_repeated = repeated; }

private:
    bool m_repeated = false;
};

// The message of whatever was thrown, for the exception display.
TARVEL_PLATFORM_EXPORT QString exceptionMessage(std::exception_ptr error);

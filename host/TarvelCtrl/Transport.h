#pragma once

#include "appserver/Service.h"

#include <QString>

// How a connection reaches its application server: the same requests and answers in-process
// and over HTTP. Send raises EConnectionLost when the server cannot be reached.
class TTransport
{
public:
    virtual ~TTransport();
    virtual tarvel::appserver::Response Send(const tarvel::appserver::Request &request) = 0;
    // What it talks to, for messages.
    virtual QString Description() const = 0;
};

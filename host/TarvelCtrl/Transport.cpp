#include "host/TarvelCtrl/Transport.h"

TTransport::~TTransport() = default;

#pragma once

#include "TarvelAppServiceExport.h"

#include <chrono>

namespace tarvel::appserver {

// How many consecutive failed logins one user code or one client address may have.
struct TARVEL_APPSERVICE_EXPORT LoginLimits
{
    int freeFailures;                  // failures after which the next try needs no wait
    int lockAfter;                     // failures that lock for lockFor
    std::chrono::seconds firstDelay;   // the wait after freeFailures, doubled per failure
    std::chrono::seconds longestDelay; // the waits grow up to this
    std::chrono::seconds lockFor;
};

struct TARVEL_APPSERVICE_EXPORT LoginPolicy
{
    LoginLimits user{3, 10, std::chrono::seconds(1), std::chrono::seconds(60),
                     std::chrono::minutes(15)};
    // Many clerks may share an address (an office behind one router): more room than a user.
    LoginLimits address{10, 30, std::chrono::seconds(1), std::chrono::seconds(60),
                        std::chrono::minutes(15)};
    // A count without a new failure for this long starts again from nothing.
    std::chrono::seconds forgetAfter = std::chrono::hours(1);
};

} // namespace tarvel::appserver

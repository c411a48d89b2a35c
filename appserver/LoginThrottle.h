#pragma once

#include "appserver/Database.h"
#include "appserver/LoginPolicy.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarvel::appserver {

// Who tries: the user code as sent and the client's address (empty in-process).
struct LoginAttempt
{
    std::string user;
    std::string address;
};

// Why a login is not even checked now, and for how long.
struct LoginWait
{
    std::int64_t retryAfterSeconds;
    bool locked;    // a lock, rather than one of the growing waits
    bool byAddress; // the client's address, rather than the user
};

// What admit decided; when the try may go on, what it counted, for succeeded to take back.
struct LoginAdmission
{
    std::optional<LoginWait> wait; // set: refused, nothing counted
    std::int64_t chargedAtMs = 0;
    std::int64_t addressFailuresBefore = 0;
    std::int64_t addressLastBefore = 0;
};

// Counts failed logins in the database (TV_FALLO), so that every server on it shares them.
// Every attempt is counted as a failure before its password is checked, so that guesses sent
// at once see each other; a success takes it back.
class LoginThrottle
{
public:
    // clockMs: milliseconds since 1970; empty means the system clock.
    LoginThrottle(LoginPolicy policy, std::function<std::int64_t()> clockMs);

    LoginAdmission admit(Connection &db, const LoginAttempt &attempt) const;
    // The password was right: the user's count starts again and the address's count is put
    // back as it was before this try (not cleared: a login of one's own must not hide guesses
    // at other users from the same address).
    void succeeded(Connection &db, const LoginAttempt &attempt,
                   const LoginAdmission &admission) const;

private:
    std::int64_t nowMs() const;
    LoginPolicy policy_;
    std::function<std::int64_t()> clockMs_;
};

// Lifts a lock or wait: the failures of a user code (kind 'U') or an address (kind 'A').
// Returns whether there were any.
bool clearLoginFailures(Connection &db, char kind, const std::string &key);

} // namespace tarvel::appserver

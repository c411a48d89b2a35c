#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"
#include "appserver/LoginPolicy.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tarvel::appserver {

// Who tries: the user code as sent and the client's address (empty in-process).
struct TARVEL_APPSERVICE_EXPORT LoginAttempt
{
    std::string user;
    std::string address;
};

// Why a login is not even checked now, and for how long.
struct TARVEL_APPSERVICE_EXPORT LoginWait
{
    std::int64_t retryAfterSeconds;
    bool locked;    // a lock, rather than one of the growing waits
    bool byAddress; // the client's address, rather than the user
};

// What admit decided.
struct TARVEL_APPSERVICE_EXPORT LoginAdmission
{
    std::optional<LoginWait> wait; // set: refused, nothing counted
    // Over the free failures only if the tries still being checked fail: nothing counted, ask
    // again once they are settled. `wait` then holds the answer should they never be.
    bool awaitsOthers = false;
    std::uint64_t settledBefore = 0; // this server's settled tries when admit began
    bool admitted() const { return !wait && !awaitsOthers; }
};

// How a checked try ended.
enum class LoginOutcome {
    Failed,
    Succeeded,
    Unjudged // the check itself failed (a database fault): the try tells the client nothing
};

// Counts failed logins in the database (TV_FALLO), so that every server on it shares them.
// A try is counted as being checked (in flight) before its password is checked, so that
// guesses sent at once see each other: while the failures and the tries in flight together
// are past the free ones, a further try waits for those in flight to settle instead of being
// checked. A failure then counts, a success starts the user's count again.
class TARVEL_APPSERVICE_EXPORT LoginThrottle
{
public:
    // clockMs: milliseconds since 1970; empty means the system clock.
    LoginThrottle(LoginPolicy policy, std::function<std::int64_t()> clockMs);

    LoginAdmission admit(Connection &db, const LoginAttempt &attempt) const;
    // After an admitted try: a failure counts for the user and the address; a success starts
    // the user's count again and leaves the address's as it was (a login of one's own must not
    // hide guesses at other users from the same address).
    void settle(Connection &db, const LoginAttempt &attempt, LoginOutcome outcome) const;
    // Until a try on this server settles after `admission` was decided, or `longest` passes
    // (tries on other servers settle unseen: the caller asks again after at most `longest`).
    void awaitSettling(const LoginAdmission &admission, std::chrono::milliseconds longest) const;

    // A try not settled this long after it was counted (its server stopped while checking)
    // counts as failed.
    static constexpr std::chrono::seconds kUnsettledAfter{30};

private:
    std::int64_t nowMs() const;
    LoginPolicy m_policy;
    std::function<std::int64_t()> m_clockMs;
    mutable std::mutex m_settledMutex;
    mutable std::condition_variable m_settledSignal;
    mutable std::uint64_t m_settledCount = 0;
};

// Lifts a lock or wait: the failures of a user code (kind 'U') or an address (kind 'A').
// Returns whether there were any.
TARVEL_APPSERVICE_EXPORT bool clearLoginFailures(Connection &db, char kind, const std::string &key);

} // namespace tarvel::appserver

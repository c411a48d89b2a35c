/*
 * Slows down and locks repeated login failures by keeping one row per user code and one per client
 * address in TV_FALLO. admit works out both keys, locks their rows, and either refuses with the
 * longest wait or adds one failure to each. A wrong password therefore needs no further call,
 * while a right one must be followed by succeeded with the same attempt and the admission that
 * admit returned. Each of the two runs in its own transaction, so other tries can change the rows
 * in between.
 */
#include "appserver/LoginThrottle.h"

#include <algorithm>
#include <vector>

namespace tarvel::appserver {

namespace {

// Measured with utf8Length on the trimmed code, not in bytes.
constexpr int kUserCodeWidth = 8;

struct Counted
{
    std::string kind; // "A" or "U"
    std::string key;
    // Points into the policy given to countedKeys, which must outlive the entry.
    const LoginLimits *limits;
    std::int64_t failures = 0;
    std::int64_t lastMs = 0;
};

std::int64_t millis(std::chrono::seconds seconds)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(seconds).count();
}

// How long after its last failure a count of `failures` keeps the next try waiting.
std::int64_t penaltyMs(const LoginLimits &limits, std::int64_t failures)
{
    if (failures >= limits.lockAfter)
        return millis(limits.lockFor);
    if (failures < limits.freeFailures)
        return 0;
    // Capping the shift at 30 keeps the product within 64 bits when a policy leaves a wide gap
    // before its lock.
    const std::int64_t doublings = std::min<std::int64_t>(failures - limits.freeFailures, 30);
    // With the default user limits, 3 failures wait 1 s, 5 wait 4 s, and 9 would wait 64 s but are
    // held to 60 s; the tenth locks.
    return std::min(millis(limits.firstDelay) << doublings, millis(limits.longestDelay));
}

// Address first, then user: every admission locks its rows in the same order.
std::vector<Counted> countedKeys(const LoginPolicy &policy, const LoginAttempt &attempt)
{
    std::vector<Counted> keys;
    if (!attempt.address.empty())
        keys.push_back({"A", attempt.address, &policy.address});
    // A code no user can have counts against its address only.
    const std::string user = trimRight(attempt.user);
    if (!user.empty() && utf8Length(user) <= kUserCodeWidth)
        keys.push_back({"U", user, &policy.user});
    return keys;
}

// Reads the row of a key, locked against the other servers until the transaction ends
// (SQLite: the write transaction already holds the whole database).
void readLocked(Connection &db, Counted &counted)
{
    // FOR UPDATE can lock only a row that exists, so a zero row goes in first; otherwise two first
    // tries could both read no failures. An existing count is left alone.
    db.execute("INSERT INTO TV_FALLO (TIP_FALL, CLA_FALL, NUM_FALL, ULT_HORA) VALUES (?, ?, 0, 0) "
               "ON CONFLICT DO NOTHING",
               {counted.kind, counted.key});
    const std::string lock = db.dialect() == Dialect::Postgres ? " FOR UPDATE" : "";
    const QueryResult found = db.query(
        "SELECT NUM_FALL, ULT_HORA FROM TV_FALLO WHERE TIP_FALL = ? AND CLA_FALL = ?" + lock,
        {counted.kind, counted.key});
    if (found.rows.empty())
        return;
    counted.failures = integerOf(found.rows.front()[0]);
    counted.lastMs = integerOf(found.rows.front()[1]);
}

} // namespace

LoginThrottle::LoginThrottle(LoginPolicy policy, std::function<std::int64_t()> clockMs)
    : policy_(std::move(policy))
    , clockMs_(std::move(clockMs))
{}

std::int64_t LoginThrottle::nowMs() const
{
    if (clockMs_)
        return clockMs_();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

LoginAdmission LoginThrottle::admit(Connection &db, const LoginAttempt &attempt) const
{
    LoginAdmission admission;
    std::vector<Counted> keys = countedKeys(policy_, attempt);
    // With no key to count, the try is admitted uncharged.
    if (keys.empty())
        return admission;
    const std::int64_t now = nowMs();
    const std::int64_t forgotten = now - millis(policy_.forgetAfter);
    Transaction transaction(db);
    // Deleting a row also ends its penalty, so forgetAfter has to exceed lockFor; the defaults are
    // an hour against 15 minutes.
    db.execute("DELETE FROM TV_FALLO WHERE ULT_HORA < ?", {forgotten});
    std::optional<LoginWait> &wait = admission.wait;
    for (Counted &counted : keys) {
        readLocked(db, counted);
        if (counted.kind == "A") {
            admission.addressFailuresBefore = counted.failures;
            admission.addressLastBefore = counted.lastMs;
        }
        const std::int64_t remaining =
            counted.lastMs + penaltyMs(*counted.limits, counted.failures) - now;
        // The longer wait wins. With 5 user failures, the last 2.5 s ago, 1500 ms remain and are
        // rounded up to 2 s, so a client that obeys is not back too early.
        if (remaining <= 0 || (wait && wait->retryAfterSeconds * 1000 >= remaining))
            continue;
        wait = LoginWait{(remaining + 999) / 1000, counted.failures >= counted.limits->lockAfter,
                         counted.kind == "A"};
    }
    if (wait)
        return admission; // the transaction rolls back: a refused try counts for nothing
    // The rows are still locked, so the counts read above are current.
    for (const Counted &counted : keys)
        db.execute("UPDATE TV_FALLO SET NUM_FALL = ?, ULT_HORA = ? "
                   "WHERE TIP_FALL = ? AND CLA_FALL = ?",
                   {counted.failures + 1, now, counted.kind, counted.key});
    transaction.commit();
    // Together with the raised count, this time lets succeeded recognize its own charge.
    admission.chargedAtMs = now;
    return admission;
}

void LoginThrottle::succeeded(Connection &db, const LoginAttempt &attempt,
                              const LoginAdmission &admission) const
{
    Transaction transaction(db);
    for (const Counted &counted : countedKeys(policy_, attempt)) {
        if (counted.kind == "U") {
            db.execute("DELETE FROM TV_FALLO WHERE TIP_FALL = ? AND CLA_FALL = ?",
                       {counted.kind, counted.key});
            continue;
        }
        // As it was, unless another try from the address came in meanwhile.
        const std::int64_t restored =
            db.execute("UPDATE TV_FALLO SET NUM_FALL = ?, ULT_HORA = ? "
                       "WHERE TIP_FALL = ? AND CLA_FALL = ? AND NUM_FALL = ? AND ULT_HORA = ?",
                       {admission.addressFailuresBefore, admission.addressLastBefore, counted.kind,
                        counted.key, admission.addressFailuresBefore + 1, admission.chargedAtMs});
        // If the address went from 4 to 5 with this try and to 6 with another, only one is taken
        // off, leaving 5 and the other try's time.
        if (restored == 0)
            db.execute("UPDATE TV_FALLO SET NUM_FALL = NUM_FALL - 1 "
                       "WHERE TIP_FALL = ? AND CLA_FALL = ? AND NUM_FALL > 0",
                       {counted.kind, counted.key});
    }
    transaction.commit();
}

bool clearLoginFailures(Connection &db, char kind, const std::string &key)
{
    // User keys are stored trimmed by countedKeys, so they must be trimmed here to match;
    // addresses are stored as given.
    const std::string trimmed = kind == 'U' ? trimRight(key) : key;
    return db.execute("DELETE FROM TV_FALLO WHERE TIP_FALL = ? AND CLA_FALL = ?",
                      {std::string(1, kind), trimmed}) > 0;
}

} // namespace tarvel::appserver

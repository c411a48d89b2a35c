#include "appserver/LoginThrottle.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvel::appserver {

namespace {

// Measured with utf8Length on the trimmed code, not in bytes.
constexpr int kUserCodeWidth = 8;

struct Counted
{
    std::string kind; // "A" or "U"
    std::string key;
    const LoginLimits *limits;
    std::int64_t failures = 0;
    std::int64_t lastMs = 0;
    std::int64_t inFlight = 0; // tries counted whose password is still being checked
    std::int64_t inFlightMs = 0;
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

// The wait of `failures` of a key whose last failure was at lastMs, if any is left.
std::optional<LoginWait> waitOf(const Counted &counted, std::int64_t failures, std::int64_t lastMs,
                                std::int64_t now)
{
    const std::int64_t remaining = lastMs + penaltyMs(*counted.limits, failures) - now;
    if (remaining <= 0)
        return std::nullopt;
    return LoginWait{(remaining + 999) / 1000, failures >= counted.limits->lockAfter,
                     counted.kind == "A"};
}

void keepLonger(std::optional<LoginWait> &kept, const std::optional<LoginWait> &wait)
{
    if (wait && (!kept || wait->retryAfterSeconds > kept->retryAfterSeconds))
        kept = wait;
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
    db.execute("INSERT INTO TV_FALLO (TIP_FALL, CLA_FALL, NUM_FALL, ULT_HORA, NUM_CURS, CUR_HORA) "
               "VALUES (?, ?, 0, 0, 0, 0) ON CONFLICT DO NOTHING",
               {counted.kind, counted.key});
    const std::string lock = db.dialect() == Dialect::Postgres ? " FOR UPDATE" : "";
    const QueryResult found =
        db.query("SELECT NUM_FALL, ULT_HORA, NUM_CURS, CUR_HORA FROM TV_FALLO "
                 "WHERE TIP_FALL = ? AND CLA_FALL = ?" +
                     lock,
                 {counted.kind, counted.key});
    if (found.rows.empty())
        return;
    const std::vector<Value> &row = found.rows.front();
    counted.failures = integerOf(row[0]);
    counted.lastMs = integerOf(row[1]);
    counted.inFlight = integerOf(row[2]);
    counted.inFlightMs = integerOf(row[3]);
}

// Tries counted long ago and never settled had their server stop while checking: failures.
void foldUnsettled(Counted &counted, std::int64_t now)
{
    if (counted.inFlight == 0 || counted.inFlightMs + millis(LoginThrottle::kUnsettledAfter) > now)
        return;
    counted.failures += counted.inFlight;
    counted.lastMs = std::max(counted.lastMs, counted.inFlightMs);
    counted.inFlight = 0;
}

} // namespace

LoginThrottle::LoginThrottle(LoginPolicy policy, std::function<std::int64_t()> clockMs)
    : m_policy(std::move(policy))
    , m_clockMs(std::move(clockMs))
{}

std::int64_t LoginThrottle::nowMs() const
{
    if (m_clockMs)
        return m_clockMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

LoginAdmission LoginThrottle::admit(Connection &db, const LoginAttempt &attempt) const
{
    LoginAdmission admission;
    {
        std::lock_guard lock(m_settledMutex);
        admission.settledBefore = m_settledCount;
    }
    std::vector<Counted> keys = countedKeys(m_policy, attempt);
    if (keys.empty())
        return admission;
    const std::int64_t now = nowMs();
    const std::int64_t forgotten = now - millis(m_policy.forgetAfter);
    Transaction transaction(db);
    db.execute("DELETE FROM TV_FALLO WHERE ULT_HORA < ? AND (NUM_CURS = 0 OR CUR_HORA < ?)",
               {forgotten, forgotten});
    std::optional<LoginWait> ifTheyFail; // should every try in flight fail
    for (Counted &counted : keys) {
        readLocked(db, counted);
        foldUnsettled(counted, now);
        keepLonger(admission.wait, waitOf(counted, counted.failures, counted.lastMs, now));
        if (counted.inFlight > 0)
            keepLonger(ifTheyFail, waitOf(counted, counted.failures + counted.inFlight, now, now));
    }
    if (!admission.wait && ifTheyFail) {
        admission.wait = ifTheyFail;
        admission.awaitsOthers = true;
    }
    if (admission.wait)
        return admission; // the transaction rolls back: nothing is counted
    for (const Counted &counted : keys)
        db.execute("UPDATE TV_FALLO SET NUM_FALL = ?, ULT_HORA = ?, NUM_CURS = ?, CUR_HORA = ? "
                   "WHERE TIP_FALL = ? AND CLA_FALL = ?",
                   {counted.failures, counted.lastMs, counted.inFlight + 1, now, counted.kind,
                    counted.key});
    transaction.commit();
    return admission;
}

void LoginThrottle::settle(Connection &db, const LoginAttempt &attempt, LoginOutcome outcome) const
{
    const std::int64_t now = nowMs();
    {
        Transaction transaction(db);
        for (const Counted &counted : countedKeys(m_policy, attempt)) {
            const std::string settled =
                "NUM_CURS = CASE WHEN NUM_CURS > 0 THEN NUM_CURS - 1 ELSE 0 END "
                "WHERE TIP_FALL = ? AND CLA_FALL = ?";
            if (outcome == LoginOutcome::Failed)
                db.execute("UPDATE TV_FALLO SET NUM_FALL = NUM_FALL + 1, ULT_HORA = ?, " + settled,
                           {now, counted.kind, counted.key});
            else if (outcome == LoginOutcome::Succeeded && counted.kind == "U")
                db.execute("UPDATE TV_FALLO SET NUM_FALL = 0, " + settled,
                           {counted.kind, counted.key});
            else
                db.execute("UPDATE TV_FALLO SET " + settled, {counted.kind, counted.key});
            db.execute("DELETE FROM TV_FALLO WHERE TIP_FALL = ? AND CLA_FALL = ? AND "
                       "NUM_FALL = 0 AND NUM_CURS = 0",
                       {counted.kind, counted.key});
        }
        transaction.commit();
    }
    {
        std::lock_guard lock(m_settledMutex);
        ++m_settledCount;
    }
    m_settledSignal.notify_all();
}

void LoginThrottle::awaitSettling(const LoginAdmission &admission,
                                  std::chrono::milliseconds longest) const
{
    std::unique_lock lock(m_settledMutex);
    m_settledSignal.wait_for(lock, longest,
                             [&] { return m_settledCount != admission.settledBefore; });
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

#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvel::appserver {

// Characters of a user code, as GN_USUAR and the ACT_USUA stamps hold it.
constexpr int kUserCodeWidth = 8;

struct TARVEL_APPSERVICE_EXPORT SessionUser
{
    std::string code; // without padding
    std::string type;
};

struct TARVEL_APPSERVICE_EXPORT LoginAnswer
{
    std::string token;
    SessionUser user;
};

// Argon2id through libsodium; the hash text carries its own salt and limits.
TARVEL_APPSERVICE_EXPORT std::string hashPassword(const std::string &password);
TARVEL_APPSERVICE_EXPORT bool verifyPassword(const std::string &hash, const std::string &password);
// Whether a stored hash was made with other parameters than hashPassword's.
TARVEL_APPSERVICE_EXPORT bool hashNeedsRenewal(const std::string &hash);
TARVEL_APPSERVICE_EXPORT std::string randomPassword();

// Sessions live in the database; the token itself is never stored, only a keyed hash of it.
class TARVEL_APPSERVICE_EXPORT SessionStore
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The clock times how long a confirmed session is trusted (tests pass their own).
    explicit SessionStore(
        std::vector<std::uint8_t> hashKey,
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    std::optional<LoginAnswer> login(Connection &db, const std::string &user,
                                     const std::string &password) const;
    // nullopt when the token is unknown or expired. A session found in the database is
    // trusted for kRecheckAfter without asking it again, so that a removed or expired session
    // is refused at most that long after.
    std::optional<SessionUser> check(Connection &db, const std::string &token) const;
    // Ends the session at once on this server; others see it within kRecheckAfter.
    void logout(Connection &db, const std::string &token) const;
    // The user code of a session this server has logged in or checked, from memory only (also
    // once kRecheckAfter has passed: a session's user never changes); nullopt for a token it
    // does not know. Says nothing of whether the session is still valid.
    std::optional<std::string> knownUser(const std::string &token) const;

    static constexpr std::int64_t kLifetimeSeconds = 8 * 3600;
    static constexpr std::chrono::milliseconds kRecheckAfter{1000};

private:
    struct Checked
    {
        SessionUser user;
        std::chrono::steady_clock::time_point until;
    };
    std::string tokenHash(const std::string &token) const;
    std::optional<SessionUser> checkInDatabase(Connection &db, const std::string &hash) const;
    void remember(const std::string &hash, const SessionUser &user,
                  std::chrono::steady_clock::time_point now, std::uint64_t logoutsBefore) const;
    std::vector<std::uint8_t> m_key;
    Clock m_clock;
    mutable std::mutex m_recentMutex;
    mutable std::unordered_map<std::string, Checked> m_recent; // by token hash
    // Counts logouts, so that a check that read the database before one caches nothing.
    mutable std::uint64_t m_logouts = 0;
};

// The key behind the token hashes, made once per database.
TARVEL_APPSERVICE_EXPORT std::vector<std::uint8_t> loadOrCreateSessionKey(Connection &db);

// Replaces an existing user's password hash; false when there is no such user.
TARVEL_APPSERVICE_EXPORT bool changeUserPassword(Connection &db, const std::string &code,
                                                 const std::string &password);

// Creates or replaces a user and the companies it may use.
TARVEL_APPSERVICE_EXPORT void storeUser(Connection &db, const std::string &code,
                                        const std::string &type, const std::string &password,
                                        const std::vector<int> &companies);
// The same inside the caller's transaction.
TARVEL_APPSERVICE_EXPORT void storeUserWithinTransaction(Connection &db, const std::string &code,
                                                         const std::string &type,
                                                         const std::string &password,
                                                         const std::vector<int> &companies);

} // namespace tarvel::appserver

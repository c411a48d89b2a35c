#include "appserver/Sessions.h"

#include "appserver/Errors.h"

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace tarvel::appserver {

namespace {

// Written as hex this makes 64 characters, the exact length isHexToken asks for.
constexpr std::size_t kTokenBytes = 32;

// Argon2id at OWASP's minimum (19 MiB, 2 passes; libsodium always uses one lane): libsodium's
// "interactive" 64 MiB made every login a 64 MiB spike for no security that the login
// throttling does not already give.
constexpr unsigned long long kHashPasses = 2;
constexpr std::size_t kHashMemory = std::size_t{19} << 20;

void initSodium()
{
    static std::once_flag once;
    // If the initialisation throws, call_once does not count it as done and the next caller tries
    // again.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium failed to initialise");
    });
}

std::string toHex(const std::uint8_t *data, std::size_t size)
{
    // sodium_bin2hex also writes a closing NUL: 3 bytes need a buffer of 7, and pop_back leaves
    // the 6 digits.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

// Text that is not wholly pairs of hex digits gives an empty vector, not an exception.
std::vector<std::uint8_t> fromHex(const std::string &hex)
{
    std::vector<std::uint8_t> out(hex.size() / 2);
    std::size_t length = 0;
    if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &length, nullptr) !=
        0)
        return {};
    out.resize(length);
    return out;
}

// Lower case only, as toHex writes it. Anything else cannot be a token issued here and is refused
// without hashing or a query.
bool isHexToken(const std::string &token)
{
    if (token.size() != kTokenBytes * 2)
        return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string textOf(const Value &value)
{
    // A value that holds no text, such as NULL, becomes an empty string; trimming takes off the
    // padding of fixed-width columns.
    const auto *text = std::get_if<std::string>(&value);
    return text ? trimRight(*text) : std::string();
}

// Verifying against this when the user is unknown keeps both refusals equally slow.
const std::string &dummyHash()
{
    // Made once, on first use, with the same cost settings as a real hash, so that verifying
    // against it takes as long.
    static const std::string hash = hashPassword("no such user");
    return hash;
}

} // namespace

std::string hashPassword(const std::string &password)
{
    initSodium();
    char hash[crypto_pwhash_STRBYTES];
    // The result string holds the random salt and the cost settings, so nothing else needs
    // storing, and the same password gives a different hash each time.
    if (crypto_pwhash_str(hash, password.data(), password.size(), kHashPasses, kHashMemory) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return hash;
}

bool verifyPassword(const std::string &hash, const std::string &password)
{
    initSodium();
    // The cost settings are read from the hash itself, so hashes made with earlier settings still
    // verify.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool hashNeedsRenewal(const std::string &hash)
{
    initSodium();
    // Nonzero covers both other settings and a hash that libsodium cannot read.
    return crypto_pwhash_str_needs_rehash(hash.c_str(), kHashPasses, kHashMemory) != 0;
}

std::string randomPassword()
{
    initSodium();
    static constexpr char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    for (int i = 0; i < 16; ++i)
        password += alphabet[randombytes_uniform(sizeof alphabet - 1)];
    return password;
}

SessionStore::SessionStore(std::vector<std::uint8_t> hashKey, Clock clock)
    : m_key(std::move(hashKey))
    , m_clock(std::move(clock))
{
    initSodium();
    if (m_key.size() < crypto_generichash_KEYBYTES_MIN)
        throw std::runtime_error("session key missing or too short");
}

std::string SessionStore::tokenHash(const std::string &token) const
{
    std::uint8_t hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const std::uint8_t *>(token.data()),
                       token.size(), m_key.data(), m_key.size());
    return toHex(hash, sizeof hash);
}

std::optional<LoginAnswer> SessionStore::login(Connection &db, const std::string &user,
                                               const std::string &password) const
{
    const std::string code = trimRight(user);
    QueryResult found;
    if (!code.empty() && utf8Length(code) <= kUserCodeWidth)
        found = db.query("SELECT COD_USUA, TIP_USUA, HAS_CLAV FROM GN_USUAR WHERE COD_USUA = ?",
                         {padRight(code, kUserCodeWidth)});
    if (found.rows.empty()) {
        verifyPassword(dummyHash(), password);
        return std::nullopt;
    }
    const auto &row = found.rows.front();
    const std::string storedHash = textOf(row[2]);
    if (!verifyPassword(storedHash, password))
        return std::nullopt;
    // A hash made with other parameters is renewed now, while the password is at hand.
    const std::string renewedHash = hashNeedsRenewal(storedHash) ? hashPassword(password) : "";

    std::uint8_t raw[kTokenBytes];
    randombytes_buf(raw, sizeof raw);
    LoginAnswer answer{toHex(raw, sizeof raw), {textOf(row[0]), textOf(row[1])}};
    const std::int64_t now = unixNow();
    Transaction transaction(db);
    db.execute("DELETE FROM GN_SESION WHERE VEN_HORA < ?", {now});
    db.execute("INSERT INTO GN_SESION (HAS_TOKE, COD_USUA, CRE_HORA, VEN_HORA) VALUES (?, ?, ?, ?)",
               {tokenHash(answer.token), padRight(answer.user.code, kUserCodeWidth), now,
                now + kLifetimeSeconds});
    if (!renewedHash.empty())
        db.execute("UPDATE GN_USUAR SET HAS_CLAV = ? WHERE COD_USUA = ?", {renewedHash, row[0]});
    transaction.commit();
    // Known at once, so that the session's first calls already count as its user's.
    std::uint64_t logoutsBefore = 0;
    {
        std::lock_guard lock(m_recentMutex);
        logoutsBefore = m_logouts;
    }
    remember(tokenHash(answer.token), answer.user, m_clock(), logoutsBefore);
    return answer;
}

std::optional<SessionUser> SessionStore::check(Connection &db, const std::string &token) const
{
    if (!isHexToken(token))
        return std::nullopt;
    const std::string hash = tokenHash(token);
    const auto now = m_clock();
    std::uint64_t logoutsBefore = 0;
    {
        std::lock_guard lock(m_recentMutex);
        // A stale entry stays until the database has answered: knownUser still reads it.
        if (const auto found = m_recent.find(hash);
            found != m_recent.end() && now < found->second.until)
            return found->second.user;
        logoutsBefore = m_logouts;
    }
    std::optional<SessionUser> user = checkInDatabase(db, hash);
    if (!user) {
        std::lock_guard lock(m_recentMutex);
        m_recent.erase(hash);
        return user;
    }
    remember(hash, *user, now, logoutsBefore);
    return user;
}

void SessionStore::remember(const std::string &hash, const SessionUser &user,
                            std::chrono::steady_clock::time_point now,
                            std::uint64_t logoutsBefore) const
{
    constexpr std::size_t kRecentSessions = 4096;
    std::lock_guard lock(m_recentMutex);
    if (m_logouts != logoutsBefore)
        return;
    if (m_recent.size() >= kRecentSessions)
        m_recent.clear();
    m_recent[hash] = {user, now + kRecheckAfter};
}

std::optional<std::string> SessionStore::knownUser(const std::string &token) const
{
    if (!isHexToken(token))
        return std::nullopt;
    const std::string hash = tokenHash(token);
    std::lock_guard lock(m_recentMutex);
    const auto found = m_recent.find(hash);
    if (found == m_recent.end())
        return std::nullopt;
    return found->second.user.code;
}

void SessionStore::logout(Connection &db, const std::string &token) const
{
    if (!isHexToken(token))
        return;
    const std::string hash = tokenHash(token);
    db.execute("DELETE FROM GN_SESION WHERE HAS_TOKE = ?", {hash});
    std::lock_guard lock(m_recentMutex);
    m_recent.erase(hash);
    ++m_logouts;
}

std::optional<SessionUser> SessionStore::checkInDatabase(Connection &db,
                                                         const std::string &hash) const
{
    // The join also refuses a session whose user no longer exists.
    const QueryResult found =
        db.query("SELECT s.COD_USUA, u.TIP_USUA, s.VEN_HORA FROM GN_SESION s "
                 "JOIN GN_USUAR u ON u.COD_USUA = s.COD_USUA WHERE s.HAS_TOKE = ?",
                 {hash});
    if (found.rows.empty())
        return std::nullopt;
    const auto &row = found.rows.front();
    const std::int64_t now = unixNow();
    const std::int64_t expires = integerOf(row[2]);
    // A session expiring in this very second still counts, which agrees with the comparison used
    // when login deletes old rows.
    if (expires < now)
        return std::nullopt;
    // Slide the expiry only when half the lifetime is used up: most calls write nothing.
    if (expires - now < kLifetimeSeconds / 2)
        db.execute("UPDATE GN_SESION SET VEN_HORA = ? WHERE HAS_TOKE = ?",
                   {now + kLifetimeSeconds, hash});
    return SessionUser{textOf(row[0]), textOf(row[1])};
}

std::vector<std::uint8_t> loadOrCreateSessionKey(Connection &db)
{
    initSodium();
    const QueryResult found =
        db.query("SELECT VAL_PARA FROM TV_PARAM WHERE NOM_PARA = ?", {std::string("session_key")});
    // A stored key that cannot be decoded is returned as empty and not replaced, and the
    // SessionStore constructor then throws.
    if (!found.rows.empty())
        return fromHex(textOf(found.rows.front()[0]));
    std::uint8_t key[crypto_generichash_KEYBYTES];
    crypto_generichash_keygen(key);
    db.execute("INSERT INTO TV_PARAM (NOM_PARA, VAL_PARA) VALUES (?, ?)",
               {std::string("session_key"), toHex(key, sizeof key)});
    return {key, key + sizeof key};
}

namespace {

std::string checkedUserCode(const std::string &code)
{
    const std::string trimmed = trimRight(code);
    // Measured after trimming, so trailing blanks do not count towards the width.
    if (trimmed.empty() || utf8Length(trimmed) > kUserCodeWidth)
        throw std::runtime_error("a user code has 1 to 8 characters");
    return trimmed;
}

} // namespace

bool changeUserPassword(Connection &db, const std::string &code, const std::string &password)
{
    const std::string padded = padRight(checkedUserCode(code), kUserCodeWidth);
    if (password.empty())
        throw std::runtime_error("the password is empty");
    // The number of rows changed tells whether the user exists: 0 gives false.
    return db.execute("UPDATE GN_USUAR SET HAS_CLAV = ? WHERE COD_USUA = ?",
                      {hashPassword(password), padded}) > 0;
}

void storeUser(Connection &db, const std::string &code, const std::string &type,
               const std::string &password, const std::vector<int> &companies)
{
    Transaction transaction(db);
    storeUserWithinTransaction(db, code, type, password, companies);
    transaction.commit();
}

void storeUserWithinTransaction(Connection &db, const std::string &code, const std::string &type,
                                const std::string &password, const std::vector<int> &companies)
{
    const std::string trimmed = checkedUserCode(code);
    if (type.empty() || utf8Length(type) > 1)
        throw std::runtime_error("a user type is one character");
    if (password.empty())
        throw std::runtime_error("the password is empty");
    const std::string padded = padRight(trimmed, kUserCodeWidth);
    const std::string hash = hashPassword(password);
    db.execute("DELETE FROM GN_USUAR WHERE COD_USUA = ?", {padded});
    db.execute("INSERT INTO GN_USUAR (COD_USUA, TIP_USUA, HAS_CLAV) VALUES (?, ?, ?)",
               {padded, type, hash});
    db.execute("DELETE FROM GN_UEMPR WHERE COD_USUA = ?", {padded});
    for (int company : companies)
        db.execute("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES (?, ?)",
                   {padded, static_cast<std::int64_t>(company)});
}

} // namespace tarvel::appserver

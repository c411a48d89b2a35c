#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvel::appserver {

struct TARVEL_APPSERVICE_EXPORT FairLimits
{
    int workers = 16;       // calls run at once, all users together
    int perSession = 4;     // calls of one session run at once
    int perUser = 8;        // calls of one user run at once, all its sessions together
    int queuedPerUser = 64; // calls of one user waiting; past it a call is refused
};

// Whose call it is. A call without a session (health, a call that will be refused for want of
// one) has neither and is not capped.
struct TARVEL_APPSERVICE_EXPORT CallOwner
{
    std::string user;    // a user code, or the session's own key while its user is unknown
    std::string session; // the session's token
};

// Runs calls on a WorkerPool fairly between users: each user and each session has a cap of
// calls running at once, and a free worker goes to the users with waiting calls in turn
// (round-robin), not to the oldest call. A call waits at most until its deadline; then its
// `expired` runs instead (on the queue's own timer thread), so that waiting uses up the call's
// own time limit. Thread-safe.
class TARVEL_APPSERVICE_EXPORT FairQueue
{
public:
    explicit FairQueue(FairLimits limits);
    ~FairQueue();
    FairQueue(const FairQueue &) = delete;
    FairQueue &operator=(const FairQueue &) = delete;

    // Runs `job` on a worker when the owner's caps and turn allow, or `expired` if the deadline
    // comes first. False when the owner's user has queuedPerUser calls waiting already: then
    // neither runs.
    bool submit(const CallOwner &owner, std::chrono::steady_clock::time_point deadline,
                std::function<void()> job, std::function<void()> expired);
    // Drops the waiting calls (neither function runs) and waits for the running ones.
    void stop();

    struct Stats
    {
        std::size_t running = 0;
        std::size_t waiting = 0;
        std::uint64_t finished = 0; // calls run to their end since the start
    };
    Stats stats() const;

private:
    struct Call
    {
        std::uint64_t id = 0;
        std::string session;
        std::chrono::steady_clock::time_point deadline;
        std::function<void()> job;
        std::function<void()> expired;
    };
    struct Lane // one user's calls
    {
        std::deque<Call> waiting;
        int running = 0;
    };
    using Ready = std::pair<std::string, Call>; // a call to run, with its user

    bool capped(const std::string &user) const { return !user.empty(); }
    // Under m_mutex: takes the calls that may run now into `ready`, users in turn.
    void dispatch(std::vector<Ready> &ready);
    bool takeNext(std::vector<Ready> &ready);
    void post(std::vector<Ready> &ready);
    void run(const std::string &user, Call &call);
    void finished(const std::string &user, const std::string &session);
    void dropIfIdle(const std::string &user);
    void watchDeadlines();
    void expire(std::vector<Call> &expired);

    const FairLimits m_limits;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Lane> m_lanes;
    std::unordered_map<std::string, int> m_sessionsRunning;
    // Users with waiting calls, the next to be served first; a user served or skipped at its
    // cap goes to the back.
    std::deque<std::string> m_turns;
    // The waiting calls by deadline: when, which, whose.
    std::set<std::tuple<std::chrono::steady_clock::time_point, std::uint64_t, std::string>>
        m_deadlines;
    std::condition_variable m_deadlinesChanged;
    std::uint64_t m_nextId = 1;
    std::size_t m_running = 0;
    std::size_t m_waiting = 0;
    std::uint64_t m_finished = 0;
    bool m_stopping = false;
    WorkerPool m_workers;
    std::thread m_timer;
};

} // namespace tarvel::appserver

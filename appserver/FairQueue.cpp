#include "appserver/FairQueue.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tarvel::appserver {

namespace {

// A call's function that throws costs only itself.
void runGuarded(const std::function<void()> &function, const char *what)
{
    try {
        if (function)
            function();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarvel-appserver: %s: %s\n", what, error.what());
    } catch (...) {
        std::fprintf(stderr, "tarvel-appserver: %s: unknown error\n", what);
    }
}

} // namespace

FairQueue::FairQueue(FairLimits limits)
    : m_limits(limits)
    , m_workers(std::max(limits.workers, 1))
{
    m_timer = std::thread([this] { watchDeadlines(); });
}

FairQueue::~FairQueue()
{
    stop();
}

bool FairQueue::submit(const CallOwner &owner, std::chrono::steady_clock::time_point deadline,
                       std::function<void()> job, std::function<void()> expired)
{
    std::vector<Ready> ready;
    bool earliest = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return true; // dropped, as stop drops the waiting calls
        Lane &lane = m_lanes[owner.user];
        if (capped(owner.user) &&
            lane.waiting.size() >= static_cast<std::size_t>(std::max(m_limits.queuedPerUser, 0))) {
            dropIfIdle(owner.user);
            return false;
        }
        if (lane.waiting.empty())
            m_turns.push_back(owner.user);
        const std::uint64_t id = m_nextId++;
        earliest = m_deadlines.empty() || deadline < std::get<0>(*m_deadlines.begin());
        m_deadlines.emplace(deadline, id, owner.user);
        lane.waiting.push_back({id, owner.session, deadline, std::move(job), std::move(expired)});
        ++m_waiting;
        dispatch(ready);
    }
    if (earliest)
        m_deadlinesChanged.notify_one();
    post(ready);
    return true;
}

void FairQueue::dispatch(std::vector<Ready> &ready)
{
    while (m_running < static_cast<std::size_t>(std::max(m_limits.workers, 1)) && takeNext(ready)) {
    }
}

// The first user in turn with a call that its caps let run: that call, the oldest such of the
// user's.
bool FairQueue::takeNext(std::vector<Ready> &ready)
{
    const auto sessionRunning = [this](const std::string &session) {
        const auto found = m_sessionsRunning.find(session);
        return found == m_sessionsRunning.end() ? 0 : found->second;
    };
    for (std::size_t tried = 0, users = m_turns.size(); tried < users; ++tried) {
        std::string user = std::move(m_turns.front());
        m_turns.pop_front();
        Lane &lane = m_lanes[user];
        auto call = lane.waiting.end();
        if (!capped(user) || lane.running < m_limits.perUser)
            call = std::find_if(lane.waiting.begin(), lane.waiting.end(), [&](const Call &c) {
                return c.session.empty() || sessionRunning(c.session) < m_limits.perSession;
            });
        if (call == lane.waiting.end()) {
            m_turns.push_back(std::move(user));
            continue;
        }
        ++lane.running;
        if (!call->session.empty())
            ++m_sessionsRunning[call->session];
        ++m_running;
        --m_waiting;
        m_deadlines.erase({call->deadline, call->id, user});
        Call taken = std::move(*call);
        lane.waiting.erase(call);
        if (!lane.waiting.empty())
            m_turns.push_back(user);
        ready.emplace_back(std::move(user), std::move(taken));
        return true;
    }
    return false;
}

// Outside the lock. There is a free thread for each: the pool's own order never matters.
void FairQueue::post(std::vector<Ready> &ready)
{
    for (Ready &next : ready)
        m_workers.post([this, user = std::move(next.first),
                        call = std::move(next.second)]() mutable { run(user, call); });
    ready.clear();
}

void FairQueue::run(const std::string &user, Call &call)
{
    runGuarded(call.job, "worker");
    // The call's captures (its connection) go before the next call is taken.
    call.job = nullptr;
    call.expired = nullptr;
    finished(user, call.session);
}

void FairQueue::finished(const std::string &user, const std::string &session)
{
    std::vector<Ready> ready;
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        ++m_finished;
        --m_lanes[user].running;
        if (!session.empty()) {
            const auto found = m_sessionsRunning.find(session);
            if (found != m_sessionsRunning.end() && --found->second <= 0)
                m_sessionsRunning.erase(found);
        }
        dropIfIdle(user);
        if (!m_stopping)
            dispatch(ready);
    }
    post(ready);
}

void FairQueue::dropIfIdle(const std::string &user)
{
    const auto found = m_lanes.find(user);
    if (found != m_lanes.end() && found->second.running <= 0 && found->second.waiting.empty())
        m_lanes.erase(found);
}

void FairQueue::stop()
{
    std::vector<Call> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto &[user, lane] : m_lanes) {
            for (Call &call : lane.waiting)
                dropped.push_back(std::move(call));
            lane.waiting.clear();
        }
        m_turns.clear();
        m_deadlines.clear();
        m_waiting = 0;
    }
    m_deadlinesChanged.notify_all();
    if (m_timer.joinable())
        m_timer.join();
    m_workers.stop();
    dropped.clear(); // outside the lock: a call's captures may submit again
}

FairQueue::Stats FairQueue::stats() const
{
    std::lock_guard lock(m_mutex);
    return {m_running, m_waiting, m_finished};
}

// The timer thread: each waiting call whose deadline has come leaves the queue and is answered
// by its `expired`.
void FairQueue::watchDeadlines()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_deadlines.empty()) {
            m_deadlinesChanged.wait(lock);
            continue;
        }
        const auto first = std::get<0>(*m_deadlines.begin());
        if (std::chrono::steady_clock::now() < first) {
            m_deadlinesChanged.wait_until(lock, first);
            continue;
        }
        std::vector<Call> expired;
        const auto now = std::chrono::steady_clock::now();
        while (!m_deadlines.empty() && std::get<0>(*m_deadlines.begin()) <= now) {
            const auto entry = *m_deadlines.begin();
            m_deadlines.erase(m_deadlines.begin());
            const std::uint64_t id = std::get<1>(entry);
            const std::string &user = std::get<2>(entry);
            Lane &lane = m_lanes[user];
            const auto call = std::find_if(lane.waiting.begin(), lane.waiting.end(),
                                           [id](const Call &c) { return c.id == id; });
            if (call == lane.waiting.end())
                continue;
            expired.push_back(std::move(*call));
            lane.waiting.erase(call);
            --m_waiting;
            if (const auto turn = std::find(m_turns.begin(), m_turns.end(), user);
                lane.waiting.empty() && turn != m_turns.end())
                m_turns.erase(turn);
            dropIfIdle(user);
        }
        lock.unlock();
        expire(expired);
        lock.lock();
    }
}

void FairQueue::expire(std::vector<Call> &expired)
{
    for (Call &call : expired)
        runGuarded(call.expired, "expired call");
    expired.clear();
}

} // namespace tarvel::appserver

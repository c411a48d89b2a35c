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
    : limits_(limits)
    , workers_(std::max(limits.workers, 1))
{
    timer_ = std::thread([this] { watchDeadlines(); });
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
        std::lock_guard lock(mutex_);
        if (stopping_)
            return true; // dropped, as stop drops the waiting calls
        Lane &lane = lanes_[owner.user];
        if (capped(owner.user) &&
            lane.waiting.size() >= static_cast<std::size_t>(std::max(limits_.queuedPerUser, 0))) {
            dropIfIdle(owner.user);
            return false;
        }
        if (lane.waiting.empty())
            turns_.push_back(owner.user);
        const std::uint64_t id = nextId_++;
        earliest = deadlines_.empty() || deadline < std::get<0>(*deadlines_.begin());
        deadlines_.emplace(deadline, id, owner.user);
        lane.waiting.push_back({id, owner.session, deadline, std::move(job), std::move(expired)});
        ++waiting_;
        dispatch(ready);
    }
    if (earliest)
        deadlinesChanged_.notify_one();
    post(ready);
    return true;
}

void FairQueue::dispatch(std::vector<Ready> &ready)
{
    while (running_ < static_cast<std::size_t>(std::max(limits_.workers, 1)) && takeNext(ready)) {
    }
}

// The first user in turn with a call that its caps let run: that call, the oldest such of the
// user's.
bool FairQueue::takeNext(std::vector<Ready> &ready)
{
    const auto sessionRunning = [this](const std::string &session) {
        const auto found = sessionsRunning_.find(session);
        return found == sessionsRunning_.end() ? 0 : found->second;
    };
    for (std::size_t tried = 0, users = turns_.size(); tried < users; ++tried) {
        std::string user = std::move(turns_.front());
        turns_.pop_front();
        Lane &lane = lanes_[user];
        auto call = lane.waiting.end();
        if (!capped(user) || lane.running < limits_.perUser)
            call = std::find_if(lane.waiting.begin(), lane.waiting.end(), [&](const Call &c) {
                return c.session.empty() || sessionRunning(c.session) < limits_.perSession;
            });
        if (call == lane.waiting.end()) {
            turns_.push_back(std::move(user));
            continue;
        }
        ++lane.running;
        if (!call->session.empty())
            ++sessionsRunning_[call->session];
        ++running_;
        --waiting_;
        deadlines_.erase({call->deadline, call->id, user});
        Call taken = std::move(*call);
        lane.waiting.erase(call);
        if (!lane.waiting.empty())
            turns_.push_back(user);
        ready.emplace_back(std::move(user), std::move(taken));
        return true;
    }
    return false;
}

// Outside the lock. There is a free thread for each: the pool's own order never matters.
void FairQueue::post(std::vector<Ready> &ready)
{
    for (Ready &next : ready)
        workers_.post([this, user = std::move(next.first),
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
        std::lock_guard lock(mutex_);
        --running_;
        ++finished_;
        --lanes_[user].running;
        if (!session.empty()) {
            const auto found = sessionsRunning_.find(session);
            if (found != sessionsRunning_.end() && --found->second <= 0)
                sessionsRunning_.erase(found);
        }
        dropIfIdle(user);
        if (!stopping_)
            dispatch(ready);
    }
    post(ready);
}

void FairQueue::dropIfIdle(const std::string &user)
{
    const auto found = lanes_.find(user);
    if (found != lanes_.end() && found->second.running <= 0 && found->second.waiting.empty())
        lanes_.erase(found);
}

void FairQueue::stop()
{
    std::vector<Call> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto &[user, lane] : lanes_) {
            for (Call &call : lane.waiting)
                dropped.push_back(std::move(call));
            lane.waiting.clear();
        }
        turns_.clear();
        deadlines_.clear();
        waiting_ = 0;
    }
    deadlinesChanged_.notify_all();
    if (timer_.joinable())
        timer_.join();
    workers_.stop();
    dropped.clear(); // outside the lock: a call's captures may submit again
}

FairQueue::Stats FairQueue::stats() const
{
    std::lock_guard lock(mutex_);
    return {running_, waiting_, finished_};
}

// The timer thread: each waiting call whose deadline has come leaves the queue and is answered
// by its `expired`.
void FairQueue::watchDeadlines()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (deadlines_.empty()) {
            deadlinesChanged_.wait(lock);
            continue;
        }
        const auto first = std::get<0>(*deadlines_.begin());
        if (std::chrono::steady_clock::now() < first) {
            deadlinesChanged_.wait_until(lock, first);
            continue;
        }
        std::vector<Call> expired;
        const auto now = std::chrono::steady_clock::now();
        while (!deadlines_.empty() && std::get<0>(*deadlines_.begin()) <= now) {
            const auto entry = *deadlines_.begin();
            deadlines_.erase(deadlines_.begin());
            const std::uint64_t id = std::get<1>(entry);
            const std::string &user = std::get<2>(entry);
            Lane &lane = lanes_[user];
            const auto call = std::find_if(lane.waiting.begin(), lane.waiting.end(),
                                           [id](const Call &c) { return c.id == id; });
            if (call == lane.waiting.end())
                continue;
            expired.push_back(std::move(*call));
            lane.waiting.erase(call);
            --waiting_;
            if (const auto turn = std::find(turns_.begin(), turns_.end(), user);
                lane.waiting.empty() && turn != turns_.end())
                turns_.erase(turn);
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

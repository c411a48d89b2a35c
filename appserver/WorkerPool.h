#pragma once

#include "TarvelAppServiceExport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::appserver {

// A fixed number of threads that run jobs in the order they were posted; a job that throws is
// logged and costs only itself. The queue needs no bound of its own: each connection has at
// most one request in it. A thread that has just finished a job watches the queue for a moment
// before it sleeps (one such thread at a time): waking a sleeping thread costs a call's worth of
// time, and a client's next call often comes that soon.
class TARVEL_APPSERVICE_EXPORT WorkerPool
{
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(std::function<void()> job);
    // Drops the jobs not started yet and waits for the running ones.
    void stop();

    static constexpr std::chrono::microseconds kWatchAfterJob{250};

private:
    void run();
    // Outside the lock, until a job is queued or kWatchAfterJob has passed.
    void watchForJob();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    bool m_watching = false;           // a thread is in watchForJob; under m_mutex
    std::atomic<bool> m_queued{false}; // m_jobs is not empty, for the watching thread
    std::vector<std::thread> m_threads;
};

} // namespace tarvel::appserver

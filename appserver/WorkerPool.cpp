#include "appserver/WorkerPool.h"

#include <algorithm>
#include <cstdio>

namespace tarvel::appserver {

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < std::max(threads, 1); ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::post(std::function<void()> job)
{
    bool watched = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
        m_queued = true;
        watched = m_watching && m_jobs.size() == 1;
    }
    if (!watched) // the watching thread takes the first job without being woken
        m_wake.notify_one();
}

void WorkerPool::stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
    dropped.clear(); // outside the lock: a job's captures may post again
}

void WorkerPool::run()
{
    bool justWorked = false;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            if (justWorked && m_jobs.empty() && !m_stopping && !m_watching) {
                m_watching = true;
                lock.unlock();
                watchForJob();
                lock.lock();
                m_watching = false;
            }
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_queued = !m_jobs.empty();
        }
        justWorked = true;
        try {
            job();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "tarvel-appserver: worker: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "tarvel-appserver: worker: unknown error\n");
        }
    }
}

void WorkerPool::watchForJob()
{
    const auto until = std::chrono::steady_clock::now() + kWatchAfterJob;
    while (!m_queued && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

} // namespace tarvel::appserver

/*
 * Runs posted jobs on a fixed set of threads fed from one queue. post() appends under the mutex,
 * and run() takes from the front and executes outside it, so a job may post further jobs. stop()
 * sets stopping_, which turns away later posts, and then joins the threads.
 */
#include "appserver/WorkerPool.h"

#include <algorithm>
#include <cstdio>

namespace tarvel::appserver {

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < std::max(threads, 1); ++i)
        threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::post(std::function<void()> job)
{
    bool watched = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
        queued_ = true;
        // The watching thread takes just one job, so only a job that lands in an empty queue may
        // skip the wake-up.
        watched = watching_ && jobs_.size() == 1;
    }
    if (!watched) // the watching thread takes the first job without being woken
        wake_.notify_one();
}

void WorkerPool::stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    // A job must not call stop(), as its thread would join itself. A later call, such as the
    // destructor's, finds nothing joinable.
    for (std::thread &thread : threads_)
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
            std::unique_lock lock(mutex_);
            if (justWorked && jobs_.empty() && !stopping_ && !watching_) {
                watching_ = true;
                lock.unlock();
                watchForJob();
                lock.lock();
                watching_ = false;
            }
            // The condition is tested before sleeping, so a job posted without a wake-up just as
            // the watch ran out is still found.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_ = !jobs_.empty();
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
    while (!queued_ && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

} // namespace tarvel::appserver

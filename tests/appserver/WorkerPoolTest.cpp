// The pool hands a job to a thread that is watching for one without waking it: no job may be
// lost or run twice that way, whatever the timing of the posts.
#include "appserver/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using tarvel::appserver::WorkerPool;

namespace {

// Counts finished jobs and lets a test wait for a number of them.
class Finished
{
public:
    void one()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    bool waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }
    int count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// A client's calls one after another: each posted as the last one ends, the next while a
// thread watches, after the watch has ended, or at once.
TEST(WorkerPool, CallsOneAfterAnotherAllRunOnce)
{
    for (const int threads : {1, 4}) {
        WorkerPool pool(threads);
        Finished finished;
        const auto pauses = {std::chrono::microseconds(0), std::chrono::microseconds(50),
                             WorkerPool::kWatchAfterJob + std::chrono::microseconds(200)};
        int posted = 0;
        for (int round = 0; round < 60; ++round) {
            for (const auto pause : pauses) {
                pool.post([&finished] { finished.one(); });
                ++posted;
                ASSERT_TRUE(finished.waitFor(posted)) << threads << " threads, job " << posted;
                std::this_thread::sleep_for(pause);
            }
        }
        EXPECT_EQ(finished.count(), posted);
    }
}

// Several jobs at once while a thread watches: the others are woken for them.
TEST(WorkerPool, BurstsWhileWatchingAllRun)
{
    WorkerPool pool(3);
    Finished finished;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    int posted = 0;
    for (int burst = 0; burst < 50; ++burst) {
        for (int i = 0; i < 3; ++i, ++posted) {
            pool.post([&] {
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                --running;
                finished.one();
            });
        }
        ASSERT_TRUE(finished.waitFor(posted)) << "burst " << burst;
    }
    EXPECT_EQ(finished.count(), posted);
    EXPECT_GT(most.load(), 1) << "the jobs of a burst ran side by side";
}

TEST(WorkerPool, StopsWhileAThreadWatches)
{
    WorkerPool pool(2);
    Finished finished;
    pool.post([&finished] { finished.one(); });
    ASSERT_TRUE(finished.waitFor(1));
    pool.stop(); // the thread that ran the job is watching now
    pool.post([&finished] { finished.one(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(finished.count(), 1) << "a stopped pool runs nothing more";
}

} // namespace

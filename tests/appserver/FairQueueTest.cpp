// The order in which the fair queue starts calls: each scenario submits calls that hold their
// worker until the scenario finishes them, and checks which have started, in what order.
#include "appserver/FairQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using tarvel::appserver::CallOwner;
using tarvel::appserver::FairLimits;
using tarvel::appserver::FairQueue;

namespace {

constexpr std::chrono::seconds kPatience{10}; // only so that a broken queue cannot hang

// What the calls did: started (in order), expired; each started call runs until finished.
class Calls
{
public:
    std::function<void()> job(const std::string &label)
    {
        return [this, label] {
            std::unique_lock lock(m_mutex);
            m_started.push_back(label);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_all || m_finished.count(label) != 0; });
        };
    }
    std::function<void()> expiry(const std::string &label)
    {
        return [this, label] {
            std::lock_guard lock(m_mutex);
            m_expired.push_back(label);
            m_changed.notify_all();
        };
    }
    void finish(const std::string &label)
    {
        std::lock_guard lock(m_mutex);
        m_finished.insert(label);
        m_changed.notify_all();
    }
    void finishAll()
    {
        std::lock_guard lock(m_mutex);
        m_all = true;
        m_changed.notify_all();
    }
    // Until `count` calls have started; false when they do not.
    bool waitStarted(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_started.size() >= count; });
    }
    bool waitExpired(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_expired.size() >= count; });
    }
    std::string started() { return joined(m_started); }
    std::string expired() { return joined(m_expired); }

private:
    std::string joined(const std::vector<std::string> &labels)
    {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const std::string &label : labels)
            text += (text.empty() ? "" : " ") + label;
        return text;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_started;
    std::vector<std::string> m_expired;
    std::set<std::string> m_finished;
    bool m_all = false;
};

struct Step
{
    enum Kind { Submit, Finish, ExpectStarted, ExpectExpired } kind;
    std::string text; // the call's label, or the labels expected
    CallOwner owner = {};
    bool accepted = true;
    std::chrono::milliseconds expiresIn{60'000};
};

Step submit(const std::string &label, const std::string &user, const std::string &session)
{
    return {Step::Submit, label, {user, session}};
}
Step submitExpiring(const std::string &label, const std::string &user, const std::string &session,
                    std::chrono::milliseconds in)
{
    return {Step::Submit, label, {user, session}, true, in};
}
Step refused(const std::string &label, const std::string &user, const std::string &session)
{
    return {Step::Submit, label, {user, session}, false};
}
Step withoutSession(const std::string &label)
{
    return {Step::Submit, label, {}};
}
Step finish(const std::string &label)
{
    return {Step::Finish, label};
}
Step started(const std::string &labels)
{
    return {Step::ExpectStarted, labels};
}
Step expired(const std::string &labels)
{
    return {Step::ExpectExpired, labels};
}

struct Scenario
{
    const char *name;
    FairLimits limits;
    std::vector<Step> steps;
};

FairLimits limits(int workers, int perSession, int perUser, int queuedPerUser = 64)
{
    return {workers, perSession, perUser, queuedPerUser};
}

class FairQueueTest : public ::testing::TestWithParam<Scenario>
{};

// Every call the queue has handed to a worker has started: then what has not started waits.
void settle(FairQueue &queue, Calls &calls)
{
    const FairQueue::Stats now = queue.stats();
    ASSERT_TRUE(calls.waitStarted(now.finished + now.running)) << "a dispatched call never ran";
}

void waitFinished(FairQueue &queue, std::uint64_t count)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (queue.stats().finished < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(queue.stats().finished, count) << "a finished call was not counted";
}

TEST_P(FairQueueTest, StartsCallsInFairOrder)
{
    const Scenario &scenario = GetParam();
    Calls calls;
    FairQueue queue(scenario.limits);
    struct FinishAtEnd // before the queue waits for its running calls
    {
        Calls &calls;
        ~FinishAtEnd() { calls.finishAll(); }
    } finishAtEnd{calls};
    std::uint64_t finishes = 0;
    for (const Step &step : scenario.steps) {
        switch (step.kind) {
        case Step::Submit:
            EXPECT_EQ(queue.submit(step.owner, std::chrono::steady_clock::now() + step.expiresIn,
                                   calls.job(step.text), calls.expiry(step.text)),
                      step.accepted)
                << step.text;
            settle(queue, calls); // so that the calls start in the order the queue chose
            break;
        case Step::Finish:
            calls.finish(step.text);
            waitFinished(queue, ++finishes);
            settle(queue, calls);
            break;
        case Step::ExpectStarted:
            EXPECT_EQ(calls.started(), step.text);
            break;
        case Step::ExpectExpired:
            EXPECT_TRUE(calls.waitExpired(1));
            EXPECT_EQ(calls.expired(), step.text);
            break;
        }
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FairQueueTest,
    ::testing::Values(
        // A session's fifth call waits while its four run; another session of the same user
        // is not held back by it.
        Scenario{"PerSessionCap",
                 limits(8, 2, 8),
                 {submit("a1", "A", "A1"), submit("a2", "A", "A1"), submit("a3", "A", "A1"),
                  submit("a4", "A", "A2"), started("a1 a2 a4"), finish("a1"),
                  started("a1 a2 a4 a3")}},
        // The user's sessions together stop at the user's cap; another user still gets the
        // free workers.
        Scenario{"PerUserCap",
                 limits(8, 4, 3),
                 {submit("a1", "A", "A1"), submit("a2", "A", "A1"), submit("a3", "A", "A2"),
                  submit("a4", "A", "A2"), submit("b1", "B", "B1"), started("a1 a2 a3 b1"),
                  finish("a2"), started("a1 a2 a3 b1 a4")}},
        // One worker: it goes to the users in turn, not to the oldest call (that would be
        // a1 a2 a3 b1 b2 c1).
        Scenario{"RoundRobinBetweenUsers",
                 limits(1, 4, 8),
                 {submit("x1", "X", "X1"), submit("a1", "A", "A1"), submit("a2", "A", "A1"),
                  submit("a3", "A", "A1"), submit("b1", "B", "B1"), submit("b2", "B", "B1"),
                  submit("c1", "C", "C1"), started("x1"), finish("x1"), finish("a1"), finish("b1"),
                  finish("c1"), finish("a2"), finish("b2"), started("x1 a1 b1 c1 a2 b2 a3")}},
        // A user at its cap is passed over: the worker goes to the next user in turn.
        Scenario{"CappedUserPassedOver",
                 limits(2, 1, 1),
                 {submit("a1", "A", "A1"), submit("a2", "A", "A1"), submit("x1", "X", "X1"),
                  submit("b1", "B", "B1"), started("a1 x1"), finish("x1"), started("a1 x1 b1"),
                  finish("a1"), started("a1 x1 b1 a2")}},
        // A call whose time runs out while it waits is answered by its expiry and never runs;
        // the one behind it gets the worker.
        Scenario{"QueuedCallTimesOut",
                 limits(1, 4, 8),
                 {submit("x1", "X", "X1"),
                  submitExpiring("a1", "A", "A1", std::chrono::milliseconds(50)),
                  submit("b1", "B", "B1"), expired("a1"), finish("x1"), started("x1 b1"),
                  finish("b1"), started("x1 b1")}},
        // The user's queue is full: its next call is refused, another user's is not.
        Scenario{"QueueFullRefuses",
                 limits(1, 4, 8, 2),
                 {submit("x1", "X", "X1"), submit("a1", "A", "A1"), submit("a2", "A", "A2"),
                  refused("a3", "A", "A1"), submit("b1", "B", "B1"), finish("x1"), finish("a1"),
                  finish("b1"), started("x1 a1 b1 a2")}},
        // Calls without a session (health, say) are not capped.
        Scenario{"WithoutSessionNotCapped",
                 limits(3, 1, 1),
                 {withoutSession("n1"), withoutSession("n2"), withoutSession("n3"),
                  started("n1 n2 n3")}}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

// Stopping drops the waiting calls without running either of their functions.
TEST(FairQueue, StopDropsWaitingCalls)
{
    Calls calls;
    FairQueue queue(limits(1, 4, 8));
    ASSERT_TRUE(queue.submit({"A", "A1"}, std::chrono::steady_clock::now() + kPatience,
                             calls.job("a1"), calls.expiry("a1")));
    ASSERT_TRUE(queue.submit({"B", "B1"}, std::chrono::steady_clock::now() + kPatience,
                             calls.job("b1"), calls.expiry("b1")));
    ASSERT_TRUE(calls.waitStarted(1));
    EXPECT_EQ(queue.stats().waiting, 1u);
    // Stopping waits for a1, which holds the only worker until the waiting call is dropped.
    std::thread stopper([&] { queue.stop(); });
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (queue.stats().waiting > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    calls.finishAll();
    stopper.join();
    EXPECT_EQ(calls.started(), "a1");
    EXPECT_EQ(calls.expired(), "");
}

} // namespace

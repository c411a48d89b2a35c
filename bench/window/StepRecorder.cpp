/*
 * Turns single runs of a window step into tables of medians. Measure empties the static transport
 * tally, times the action and then the events it left, and returns one sample. Add files that
 * sample under its step's name, in the order in which the names first came. Samples stay raw until
 * Print or SlowSteps reduces them, so those two belong after the last Add.
 */
#include "bench/window/StepRecorder.h"

#include "bench/window/WindowDriver.h"
#include "platform/app/Application.h"
#include "platform/data/DataSet.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

double ms(std::int64_t ns)
{
    return double(ns) / 1e6;
}

// Copies one figure out of each sample and orders the copy, so the samples themselves keep the
// order of the runs.
template <class Pick>
std::vector<std::int64_t> sorted(const std::vector<TStepSample> &samples, Pick pick)
{
    std::vector<std::int64_t> values;
    for (const TStepSample &sample : samples)
        values.push_back(pick(sample));
    std::sort(values.begin(), values.end());
    return values;
}

// Needs ordered, non-empty input. An odd count gives the middle value, an even count the mean of
// the middle two in whole numbers: {10, 20, 30, 40} gives 25, {3, 4} gives 3. Steps meet the
// precondition because step() is called from Add alone, which pushes a sample at once.
std::int64_t median(const std::vector<std::int64_t> &values)
{
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "/v1/providers/DtsPEmpleado/records" -> "DtsPEmpleado records"
QString requestName(const std::string &path)
{
    QStringList parts = QString::fromStdString(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() >= 2 && parts.first() == QLatin1String("v1"))
        parts.removeFirst();
    if (parts.size() == 3 && parts.first() == QLatin1String("providers"))
        return parts[1] + QLatin1Char(' ') + parts[2];
    if (parts.size() == 2 && parts.first() == QLatin1String("methods"))
        return parts[1];
    // Other paths keep all their parts except a leading v1: "/v1/a/b/c" becomes "a b c".
    return parts.join(QLatin1Char(' '));
}

} // namespace

std::uint64_t TStepSample::CallCount() const
{
    std::uint64_t count = 0;
    for (const auto &[path, entry] : calls)
        count += entry.calls;
    return count;
}

TStepSample &TStepSample::operator+=(const TStepSample &other)
{
    actionNs += other.actionNs;
    settleNs += other.settleNs;
    serverNs += other.serverNs;
    calculations += other.calculations;
    for (const auto &[path, entry] : other.calls) {
        calls[path].calls += entry.calls;
        calls[path].nanoseconds += entry.nanoseconds;
    }
    return *this;
}

TStepRecorder::TStepRecorder(QString title)
    : m_title(std::move(title))
{}

TStepSample TStepRecorder::Measure(const std::function<void()> &action,
                                   const std::function<const TDataSet *()> &relation)
{
    // Discards what was tallied before the step, so that the Take after it returns this step's
    // calls alone.
    TTransportTally::Take();
    const TDataSet *before = relation();
    const std::uint64_t calcBefore = before ? before->CalcCount() : 0;
    TStepSample sample;
    QElapsedTimer timer;
    timer.start();
    action();
    sample.actionNs = timer.nsecsElapsed();
    timer.restart();
    SettleEvents();
    sample.settleNs = timer.nsecsElapsed();
    // Taken after SettleEvents, so calls made by deferred layouts and painting are counted with
    // those of the action.
    sample.calls = TTransportTally::Take();
    for (const auto &[path, entry] : sample.calls)
        sample.serverNs += entry.nanoseconds;
    const TDataSet *after = relation();
    // The same dataset counts the difference, 500 before and 530 after giving 30; one that
    // replaced it counts its full 30. Without a dataset after the action the figure stays 0.
    if (after)
        sample.calculations = after->CalcCount() - (after == before ? calcBefore : 0);
    // A message means the step did not run as intended, so the sample is given up by raising
    // before Add can see it.
    const QStringList shown = Application().TakeShownMessages();
    if (!shown.isEmpty())
        throw std::runtime_error("the window showed: " +
                                 shown.join(QLatin1String(" | ")).toStdString());
    return sample;
}

// The reference points into m_steps and holds until the next new step is pushed, so callers use it
// at once and don't keep it.
TStepRecorder::Step &TStepRecorder::step(const QString &name)
{
    for (Step &s : m_steps) {
        if (s.name == name)
            return s;
    }
    m_steps.push_back({name, {}});
    return m_steps.back();
}

void TStepRecorder::Add(const QString &name, const TStepSample &sample)
{
    step(name).samples.push_back(sample);
}

QStringList TStepRecorder::SlowSteps(const std::function<double(const QString &)> &aimMs) const
{
    QStringList slow;
    for (const Step &s : m_steps) {
        const auto total = sorted(s.samples, [](const TStepSample &x) { return x.TotalNs(); });
        // Strictly above: with an aim of 50 ms, a median of exactly 50.0 is not slow.
        if (ms(median(total)) > aimMs(s.name))
            slow << s.name;
    }
    return slow;
}

void TStepRecorder::Print() const
{
    std::printf("\n### %s\n\n", qPrintable(m_title));
    printTimes();
    printCalls();
    std::fflush(stdout);
}

void TStepRecorder::printTimes() const
{
    std::printf("| step | runs | median ms | min ms | max ms | server ms | layout+paint ms "
                "| calls | calculations |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Step &s : m_steps) {
        // Each column is ordered by itself, so the medians of one row may come from different runs
        // and need not add up.
        const auto total = sorted(s.samples, [](const TStepSample &x) { return x.TotalNs(); });
        const auto server = sorted(s.samples, [](const TStepSample &x) { return x.serverNs; });
        const auto settle = sorted(s.samples, [](const TStepSample &x) { return x.settleNs; });
        const auto calls =
            sorted(s.samples, [](const TStepSample &x) { return std::int64_t(x.CallCount()); });
        const auto calcs =
            sorted(s.samples, [](const TStepSample &x) { return std::int64_t(x.calculations); });
        std::printf("| %s | %zu | %.1f | %.1f | %.1f | %.1f | %.1f | %lld | %lld |\n",
                    qPrintable(s.name), s.samples.size(), ms(median(total)), ms(total.front()),
                    ms(total.back()), ms(median(server)), ms(median(settle)),
                    static_cast<long long>(median(calls)), static_cast<long long>(median(calcs)));
    }
}

void TStepRecorder::printCalls() const
{
    std::printf("\nServer calls per run of a step (mean), by request, with the mean time of "
                "one call:\n\n");
    std::printf("| step | requests |\n|---|---|\n");
    for (const Step &s : m_steps) {
        // The two means have different divisors. Three calls of 6 ms in total over two runs print
        // as 1.5 calls, since a run without the request counts as zero, and 2.00 ms, since the
        // time is shared among the calls.
        std::map<std::string, TTransportTally::Entry> sum;
        for (const TStepSample &sample : s.samples) {
            for (const auto &[path, entry] : sample.calls) {
                sum[path].calls += entry.calls;
                sum[path].nanoseconds += entry.nanoseconds;
            }
        }
        QStringList parts;
        for (const auto &[path, entry] : sum) {
            parts << QStringLiteral("%1 × %2 (%3 ms)")
                         .arg(requestName(path))
                         .arg(double(entry.calls) / double(s.samples.size()), 0, 'g', 3)
                         .arg(ms(entry.nanoseconds) / double(entry.calls), 0, 'f', 2);
        }
        std::printf("| %s | %s |\n", qPrintable(s.name),
                    parts.isEmpty() ? "none" : qPrintable(parts.join(QLatin1String(", "))));
    }
}

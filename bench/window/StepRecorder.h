#pragma once

#include "host/TarvelCtrl/Transport.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TDataSet;

// One timed run of a step: the clerk's action, then the events it left (layout, painting).
struct TStepSample
{
    std::int64_t actionNs = 0;
    std::int64_t settleNs = 0;
    std::int64_t serverNs = 0; // waiting for the server's answers, part of the action
    std::uint64_t calculations = 0;
    TTransportTally::Entries calls;

    std::int64_t TotalNs() const { return actionNs + settleNs; }
    std::uint64_t CallCount() const;
    // This sample followed by the other, as one step.
    TStepSample &operator+=(const TStepSample &other);
};

// Times the steps of a run and prints them as Markdown tables: the times, then the server
// calls of each step by request.
class TStepRecorder
{
public:
    explicit TStepRecorder(QString title);

    // relation gives the dataset whose calculations are counted, or null while there is none; a
    // dataset that the action made counts from nothing.
    TStepSample Measure(const std::function<void()> &action,
                        const std::function<const TDataSet *()> &relation);
    void Add(const QString &step, const TStepSample &sample);
    // The steps whose median is above their aim (aimMs of the step's name).
    QStringList SlowSteps(const std::function<double(const QString &)> &aimMs) const;
    void Print() const;

private:
    struct Step
    {
        QString name;
        std::vector<TStepSample> samples;
    };
    Step &step(const QString &name);
    void printTimes() const;
    void printCalls() const;

    QString m_title;
    std::vector<Step> m_steps;
};

// Opens the 100,000-row relation once in-process with the data module's events attached and
// exits: the program that /usr/bin/time -v measures for peak memory.
//
// The login's Argon2id check takes 64 MiB of working memory for a moment (libsodium's
// interactive limit), before any row is read; with --peak-after-login the peak starts over once
// the login is done, so that the figure is that of the rows.
#include "bench/BenchModule.h"

#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Application.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    Application().SetDisplay(TApplication::Display::Batch);
    bool peakAfterLogin = false;
    for (int i = 1; i < argc; ++i)
        peakAfterLogin = peakAfterLogin || std::strcmp(argv[i], "--peak-after-login") == 0;
    const TBenchOptions options = TakeBenchOptions(argc, argv);
    try {
        TBenchModule module(QStringLiteral("sqlite:") + options.dbFile, options.password);
        std::printf("peak_login_kib %ld\nrss_before_open_kib %ld\n", PeakResidentKiB(),
                    ResidentKiB());
        if (peakAfterLogin && !ResetPeakResident())
            std::fprintf(stderr, "cannot reset the peak (/proc/self/clear_refs)\n");
        const auto start = std::chrono::steady_clock::now();
        const int rows = module.OpenRelation();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("rows %d\nopen_ms %.1f\nrss_open_kib %ld\npeak_kib %ld\n", rows, ms,
                    ResidentKiB(), PeakResidentKiB());
        return rows > 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}

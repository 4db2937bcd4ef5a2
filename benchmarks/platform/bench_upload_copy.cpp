// Submits a 1 GiB mod folder of mixed file sizes to a local Workshop store
// and reports the copy's throughput beside cp -r of the same folder on the
// same disk, the longest SteamAPI_RunCallbacks / GetItemUpdateProgress call
// while the copy runs, and the peak memory of the process.
//
// Usage: bench_upload_copy [folder on the disk to measure]   (default: $TMPDIR or /tmp)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <steam/steam_api.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

struct FileGroup
{
    int count;
    qint64 size;
};

// 1 GiB in all: a few large archives, many middling assets, lots of small scripts.
const FileGroup kGroups[] = {
    { 4, 128 * kMiB }, // 512 MiB
    { 64, 4 * kMiB }, // 256 MiB
    { 1024, 192 * 1024 }, // 192 MiB
    { 4096, 16 * 1024 }, // 64 MiB
};

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool generate(const QString& folder)
{
    std::vector<char> block(kMiB);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 13);
    int index = 0;
    for (const FileGroup& group : kGroups) {
        for (int i = 0; i < group.count; ++i, ++index) {
            const QString path
                = QStringLiteral("%1/dir%2/sub%3/file%4.bin").arg(folder).arg(index % 16).arg(index % 5).arg(index);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // Each file starts at another place in the block, so no two are alike.
            qint64 left = group.size;
            qint64 offset = (index * 4099) % kMiB;
            while (left > 0) {
                const qint64 chunk = std::min(left, kMiB - offset);
                if (file.write(block.data() + offset, chunk) != chunk)
                    return false;
                left -= chunk;
                offset = 0;
            }
        }
    }
    QFile metadata(folder + QStringLiteral("/metadata.xml"));
    return metadata.open(QIODevice::WriteOnly) && metadata.write("<metadata/>\n") > 0;
}

double secondsOfCp(const QString& source, const QString& target)
{
    QElapsedTimer timer;
    timer.start();
    if (QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-r"), source, target }) != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

class Uploader
{
public:
    void onCreated(CreateItemResult_t* result, bool)
    {
        item = result->m_Result == EResultOk ? result->m_ItemId : 0;
        done = true;
    }
    void onSubmitted(SubmitItemUpdateResult_t* result, bool)
    {
        submitResult = result->m_Result;
        done = true;
    }

    WorkshopItemId item = 0;
    EResult submitResult = EResultNone;
    bool done = false;
    CCallResult<Uploader, CreateItemResult_t> created;
    CCallResult<Uploader, SubmitItemUpdateResult_t> submitted;
};

struct UploadFigures
{
    double seconds = -1;
    double longestRunCallbacksMs = 0;
    double longestProgressMs = 0;
    long calls = 0;
};

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

UploadFigures upload(Uploader& uploader, const QString& folder)
{
    UploadFigures figures;
    ISteamUGC* ugc = SteamUGC();
    const UgcUpdateHandle update = ugc->StartItemUpdate(480, uploader.item);
    ugc->SetItemTitle(update, "Benchmark");
    const QByteArray content = QFile::encodeName(folder);
    ugc->SetItemContent(update, content.constData());
    ugc->SetItemPreview(update, "");
    uploader.done = false;

    QElapsedTimer timer;
    timer.start();
    uploader.submitted.Set(ugc->SubmitItemUpdate(update, "bench"), &uploader, &Uploader::onSubmitted);
    while (!uploader.done) {
        auto start = std::chrono::steady_clock::now();
        SteamAPI_RunCallbacks();
        const double runMs = millisecondsSince(start);
        figures.longestRunCallbacksMs = std::max(figures.longestRunCallbacksMs, runMs);
        if (runMs > 1.0)
            std::printf("  slow SteamAPI_RunCallbacks: %.3f ms at %.3f s%s\n", runMs, timer.nsecsElapsed() / 1e9,
                        uploader.done ? " (delivered the result)" : "");
        uint64_t processed = 0, total = 0;
        start = std::chrono::steady_clock::now();
        ugc->GetItemUpdateProgress(update, &processed, &total);
        figures.longestProgressMs = std::max(figures.longestProgressMs, millisecondsSince(start));
        ++figures.calls;
        // A client pumps on a timer; 1 ms gives many more samples than its 33 ms.
        usleep(1000);
    }
    figures.seconds = timer.nsecsElapsed() / 1e9;
    if (uploader.submitResult != EResultOk)
        figures.seconds = -1;
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/hmu-bench-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString mod = work.filePath(QStringLiteral("mod"));
    std::printf("generating 1 GiB in %s ...\n", qPrintable(mod));
    if (!generate(mod)) {
        std::fprintf(stderr, "cannot write the folder\n");
        return 1;
    }
    ::sync();
    const long rssBeforeUpload = peakRssKiB();

    qputenv("HOLLOWMERE_WORKSHOP_DIR", QFile::encodeName(work.filePath(QStringLiteral("store"))));
    if (!SteamAPI_Init()) {
        std::fprintf(stderr, "SteamAPI_Init failed\n");
        return 1;
    }
    Uploader uploader;
    uploader.created.Set(SteamUGC()->CreateItem(480, k_EWorkshopFileTypeCommunity), &uploader, &Uploader::onCreated);
    while (!uploader.done)
        SteamAPI_RunCallbacks();

    // Alternate cp and the upload so that both see the same page cache; the second upload
    // also replaces the content of the first.
    const double gib = 1.0;
    std::vector<double> cpSeconds, uploadSeconds;
    UploadFigures worst;
    for (int round = 0; round < 3; ++round) {
        const QString cpTarget = work.filePath(QStringLiteral("cp-copy"));
        cpSeconds.push_back(secondsOfCp(mod, cpTarget));
        QDir(cpTarget).removeRecursively();
        ::sync();
        const UploadFigures figures = upload(uploader, mod);
        ::sync();
        uploadSeconds.push_back(figures.seconds);
        worst.longestRunCallbacksMs = std::max(worst.longestRunCallbacksMs, figures.longestRunCallbacksMs);
        worst.longestProgressMs = std::max(worst.longestProgressMs, figures.longestProgressMs);
        worst.calls += figures.calls;
        std::printf("round %d: cp -r %.2f s (%.0f MiB/s), upload %.2f s (%.0f MiB/s), ratio %.2f\n", round + 1,
                    cpSeconds.back(), 1024 * gib / cpSeconds.back(), uploadSeconds.back(),
                    1024 * gib / uploadSeconds.back(), cpSeconds.back() / uploadSeconds.back());
    }
    SteamAPI_Shutdown();

    // Fast figures mean nothing unless every byte arrived.
    const QString stored = work.filePath(QStringLiteral("store/items/%1/content")).arg(uploader.item);
    const bool identical = QProcess::execute(QStringLiteral("diff"), { QStringLiteral("-rq"), mod, stored }) == 0;
    std::printf("stored content %s the folder\n", identical ? "is identical to" : "DIFFERS FROM");

    // The disk's write-back makes single runs vary a lot; best and median of the rounds are
    // both worth a look.
    const auto best = [](std::vector<double> values) { return *std::min_element(values.begin(), values.end()); };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("best: cp -r %.2f s, upload %.2f s, throughput ratio upload/cp %.2f (aim >= 0.8)\n", best(cpSeconds),
                best(uploadSeconds), best(cpSeconds) / best(uploadSeconds));
    std::printf("median: cp -r %.2f s, upload %.2f s, throughput ratio upload/cp %.2f\n", median(cpSeconds),
                median(uploadSeconds), median(cpSeconds) / median(uploadSeconds));
    std::printf(
        "longest SteamAPI_RunCallbacks %.3f ms, longest GetItemUpdateProgress %.3f ms over %ld polls (aim < 1 ms)\n",
        worst.longestRunCallbacksMs, worst.longestProgressMs, worst.calls);
    std::printf("peak RSS %.1f MiB (%.1f MiB before the uploads) (aim < 64 MiB)\n", peakRssKiB() / 1024.0,
                rssBeforeUpload / 1024.0);
    return 0;
}

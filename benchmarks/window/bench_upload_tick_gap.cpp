// The longest pause of the GUI thread's event loop while a large mod is
// uploaded through the real window and the local Workshop: a 33 ms timer of
// its own and the window's own 33 ms tick are watched from "Upload Mod" until
// the result arrives. The mod (1 GiB unless a size in MiB is given) and the
// store that receives its copy live in temporary folders removed at the end.
//
// Usage: bench_upload_tick_gap [MiB]
#include "window/mainwindow.h"
#include "window/uploaddialog.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kTickMs = 33;
constexpr qint64 kFileBytes = 64LL * 1024 * 1024;

struct Gaps
{
    qint64 last = -1;
    qint64 longest = 0;
    qint64 longestAt = 0; // when the longest gap ended, in ms since the click
    int ticks = 0;

    void tick(qint64 now)
    {
        if (last >= 0 && now - last > longest) {
            longest = now - last;
            longestAt = now;
        }
        last = now;
        ++ticks;
    }
};

// Watches every timer event of the application for the window's 33 ms tick,
// which is a member timer of the window that nothing outside can reach.
class WindowTickWatch : public QObject
{
public:
    WindowTickWatch(const QTimer* own, const QElapsedTimer* clock, Gaps* gaps)
        : m_Own(own)
        , m_Clock(clock)
        , m_Gaps(gaps)
    { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && watched != m_Own) {
            const auto* timer = qobject_cast<QTimer*>(watched);
            if (timer && timer->interval() == kTickMs && m_Clock->isValid())
                m_Gaps->tick(m_Clock->elapsed());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QTimer* m_Own;
    const QElapsedTimer* m_Clock;
    Gaps* m_Gaps;
};

bool writeMod(const QString& folder, qint64 totalBytes)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile metadata(folder + QStringLiteral("/metadata.xml"));
    if (!metadata.open(QIODevice::WriteOnly))
        return false;
    metadata.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n    <name>Big Mod</name>\n"
                   "    <id>0</id>\n    <version>1.0</version>\n</metadata>\n");
    metadata.close();

    // Data that no file system or copy can shortcut: no holes, no repeats within a file.
    QByteArray block(kFileBytes, Qt::Uninitialized);
    quint64 state = 0x9e3779b97f4a7c15ULL;
    for (qint64 remaining = totalBytes, index = 0; remaining > 0; remaining -= kFileBytes, ++index) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qint64 i = 0; i < kFileBytes / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        QFile file(QStringLiteral("%1/data/part%2.bin").arg(folder).arg(index, 3, 10, QLatin1Char('0')));
        if (!QDir().mkpath(folder + QStringLiteral("/data")) || !file.open(QIODevice::WriteOnly))
            return false;
        const qint64 size = qMin(remaining, kFileBytes);
        if (file.write(block.constData(), size) != size)
            return false;
    }
    return true;
}

// Loads the mod as a drop of its metadata.xml from a file manager would.
void dropMetadata(MainWindow& window, const QString& path)
{
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(path) });
    const QPoint centre = window.rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    if (mebibytes <= 0) {
        std::fprintf(stderr, "usage: bench_upload_tick_gap [MiB]\n");
        return 2;
    }

    // Declared before the window, so that they outlive it and go last.
    QTemporaryDir store;
    QTemporaryDir mods;
    if (!store.isValid() || !mods.isValid())
        return 1;
    qputenv("HOLLOWMERE_WORKSHOP_DIR", QFile::encodeName(store.path()));
    const QString modFolder = mods.path() + QStringLiteral("/BigMod");
    std::printf("writing a mod of %lld MiB...\n", mebibytes);
    std::fflush(stdout);
    if (!writeMod(modFolder, mebibytes * 1024 * 1024)) {
        std::fprintf(stderr, "could not write the mod into %s\n", qPrintable(modFolder));
        return 1;
    }
    // A mod is written long before it is uploaded: its data is on disk, not waiting in the
    // page cache for a write-back that the upload's own saves would then have to wait for.
    ::sync();

    int status = 0;
    {
        MainWindow window;
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        auto* submit = window.findChild<QPushButton*>(QStringLiteral("SubmitButton"));
        auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("OutputLog"));
        dropMetadata(window, modFolder + QStringLiteral("/metadata.xml"));
        if (!submit || !log || !submit->isEnabled()) {
            std::fprintf(stderr, "the mod did not load; log:\n%s\n", qPrintable(log ? log->toPlainText() : QString()));
            return 1;
        }

        QElapsedTimer clock;
        Gaps ownGaps;
        Gaps windowGaps;
        QTimer meter;
        meter.setInterval(kTickMs);
        WindowTickWatch watch(&meter, &clock, &windowGaps);
        application.installEventFilter(&watch);

        int highestProgress = 0;
        QEventLoop untilResult;
        QObject::connect(&meter, &QTimer::timeout, [&] {
            ownGaps.tick(clock.elapsed());
            auto* dialog = window.findChild<UploadDialog*>();
            if (!dialog) {
                untilResult.quit();
                return;
            }
            if (auto* bar = dialog->findChild<QProgressBar*>())
                highestProgress = qMax(highestProgress, bar->value());
        });

        clock.start();
        ownGaps.tick(0);
        windowGaps.tick(0);
        meter.start();
        QTest::mouseClick(submit, Qt::LeftButton);
        QTimer::singleShot(30 * 60 * 1000, &untilResult, [&] {
            std::fprintf(stderr, "no upload result within 30 minutes\n");
            status = 1;
            untilResult.quit();
        });
        untilResult.exec();
        meter.stop();
        application.removeEventFilter(&watch);
        const qint64 total = clock.elapsed();

        const QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
        std::printf("upload of %lld MiB: result after %.2f s: %s\n", mebibytes, total / 1000.0,
                    qPrintable(lines.isEmpty() ? QString() : lines.last()));
        std::printf("highest progress shown: %d\n", highestProgress);
        std::printf("benchmark timer (33 ms): %d ticks, longest gap %lld ms (ending %.2f s after the click)\n",
                    ownGaps.ticks, ownGaps.longest, ownGaps.longestAt / 1000.0);
        std::printf("window tick (33 ms): %d ticks, longest gap %lld ms (ending %.2f s after the click)\n",
                    windowGaps.ticks, windowGaps.longest, windowGaps.longestAt / 1000.0);
        if (!lines.last().startsWith(QStringLiteral("Successfully uploaded")))
            status = 1;
    }
    std::printf("removing the mod and its stored copy...\n");
    return status;
}

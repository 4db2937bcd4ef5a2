// Helpers shared by the mod metadata tests: files on disk, records as comparable lists, the window's log lines,
// the two guards that let a test run by root see the file system the way a user does, or from a root of its own, and
// work run in a child process of its own.
#pragma once

#include "metadata/modparser.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QWidget>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace MetadataTestSupport {

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

// The record of the example file of the format, saved into folder.
inline ModParser::ModDescriptor exampleRecord(const QString& folder)
{
    ModParser::ModDescriptor record;
    record.m_Name = QStringLiteral("My Mod");
    record.m_Directory = QStringLiteral("mymod");
    record.m_Id = QStringLiteral("0");
    record.m_Version = QStringLiteral("1.2");
    record.m_Visibility = QStringLiteral("Public");
    record.m_Tags = { QStringLiteral("Items"), QStringLiteral("Music") };
    record.m_FolderPath = folder;
    return record;
}

inline QByteArray exampleFile()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<metadata>\n"
                             "    <name>My Mod</name>\n"
                             "    <directory>mymod</directory>\n"
                             "    <id>0</id>\n"
                             "    <description></description>\n"
                             "    <version>1.2</version>\n"
                             "    <visibility>Public</visibility>\n"
                             "    <tag id=\"Items\"/>\n"
                             "    <tag id=\"Music\"/>\n"
                             "</metadata>\n");
}

// All nine fields, so that QCOMPARE shows which one differs.
inline QStringList fields(const ModParser::ModDescriptor& record)
{
    return { QStringLiteral("name=") + record.m_Name,
             QStringLiteral("directory=") + record.m_Directory,
             QStringLiteral("id=") + record.m_Id,
             QStringLiteral("description=") + record.m_Description,
             QStringLiteral("version=") + record.m_Version,
             QStringLiteral("tags=") + QStringList(record.m_Tags).join(QLatin1Char('|')),
             QStringLiteral("folder=") + record.m_FolderPath,
             QStringLiteral("preview=") + record.m_PreviewPath,
             QStringLiteral("visibility=") + record.m_Visibility };
}

// A record that no read would give, to show what a failed read leaves alone and a successful one replaces.
inline ModParser::ModDescriptor previousRecord()
{
    ModParser::ModDescriptor record;
    record.m_Name = QStringLiteral("Old Mod");
    record.m_Directory = QStringLiteral("oldmod");
    record.m_Id = QStringLiteral("42");
    record.m_Description = QStringLiteral("old description");
    record.m_Version = QStringLiteral("9.9");
    record.m_Tags = { QStringLiteral("Old") };
    record.m_FolderPath = QStringLiteral("/nowhere/OldMod");
    record.m_PreviewPath = QStringLiteral("/nowhere/preview.png");
    record.m_Visibility = QStringLiteral("Private");
    return record;
}

inline QList<QTextBlock> logBlocks(const QWidget* window)
{
    QList<QTextBlock> blocks;
    const auto* pane = window->findChild<QPlainTextEdit*>(QStringLiteral("OutputLog"));
    if (!pane)
        return blocks;
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty())
            blocks.append(block);
    }
    return blocks;
}

// The log lines that start with prefix, each with the name of its colour.
inline QStringList logLinesStartingWith(const QWidget* window, const QString& prefix)
{
    QStringList lines;
    for (const QTextBlock& block : logBlocks(window)) {
        if (block.text().startsWith(prefix))
            lines.append(block.begin().fragment().charFormat().foreground().color().name() + QLatin1Char(' ')
                         + block.text());
    }
    return lines;
}

inline QStringList saveFailureLines(const QWidget* window)
{
    return logLinesStartingWith(window, QStringLiteral("Failed to save metadata file"));
}

// Files and folders a test made read-only must be writable again before its temporary folder can go.
inline void makeOwnerWritable(const QString& folder)
{
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOwner | QFile::ReadOwner | QFile::ExeOwner);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::ReadOwner);
        if (it.fileInfo().isDir())
            QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
}

// Root passes every permission check, so file modes alone cannot make a save or a read fail for it. While this
// guard lives, a process run by root acts as an ordinary user who owns everything under folder, as a modder owns
// their mod folder; active() tells whether that worked. For any other user the file modes apply already.
class AsOrdinaryUser
{
public:
    explicit AsOrdinaryUser(const QString& folder)
    {
        if (geteuid() != 0) {
            m_Active = true;
            return;
        }
        hand_over(folder);
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            hand_over(it.next());
        // The saved ids stay root's, which is what lets the destructor switch back.
        if (::setresgid(s_User, s_User, 0) != 0)
            return;
        if (::setresuid(s_User, s_User, 0) != 0) {
            restore_group();
            return;
        }
        m_Switched = true;
        // The user must reach the folder at all, or every failure a test expects would come from the wrong place.
        struct stat status;
        m_Active = ::stat(QFile::encodeName(folder).constData(), &status) == 0;
    }
    ~AsOrdinaryUser()
    {
        if (m_Switched && ::setresuid(0, 0, 0) != 0)
            qFatal("could not give the test process its user back");
        if (m_Switched)
            restore_group();
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    bool active() const { return m_Active; }

private:
    static void hand_over(const QString& path)
    {
        if (::lchown(QFile::encodeName(path).constData(), s_User, s_User) != 0)
            qWarning("could not hand %s over", qPrintable(path));
    }
    static void restore_group()
    {
        if (::setresgid(0, 0, 0) != 0)
            qFatal("could not give the test process its group back");
    }

    // The conventional "nobody": no files of its own and no groups.
    static constexpr uid_t s_User = 65534;

    bool m_Switched = false;
    bool m_Active = false;
};

// Makes folder the root of the file system for this process while the guard lives, so that a test can read a
// "/metadata.xml" without touching the real root. Needs root; active() tells whether it worked.
class ChangedRoot
{
public:
    explicit ChangedRoot(const QString& folder)
        : m_OldRoot(::open("/", O_RDONLY | O_DIRECTORY))
        , m_OldWorkingFolder(::open(".", O_RDONLY | O_DIRECTORY))
    {
        if (m_OldRoot < 0 || m_OldWorkingFolder < 0)
            return;
        m_Changed = ::chroot(QFile::encodeName(folder).constData()) == 0;
        m_Active = m_Changed && ::chdir("/") == 0;
    }
    ~ChangedRoot()
    {
        // The descriptor of the old root still reaches outside the new one, which is how the old root comes back.
        if (m_Changed && (::fchdir(m_OldRoot) != 0 || ::chroot(".") != 0))
            qFatal("could not give the test process its root back");
        if (m_OldWorkingFolder >= 0 && ::fchdir(m_OldWorkingFolder) != 0)
            qWarning("could not return to the previous working folder");
        if (m_OldRoot >= 0)
            ::close(m_OldRoot);
        if (m_OldWorkingFolder >= 0)
            ::close(m_OldWorkingFolder);
    }
    ChangedRoot(const ChangedRoot&) = delete;
    ChangedRoot& operator=(const ChangedRoot&) = delete;

    bool active() const { return m_Active; }

private:
    int m_OldRoot;
    int m_OldWorkingFolder;
    bool m_Changed = false;
    bool m_Active = false;
};

// A line of /proc/self/status in KiB, such as "VmRSS" or "VmHWM"; 0 when there is none.
inline qint64 statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// What work run in a child process of its own gave back, or why it gave nothing.
struct ChildRun
{
    bool m_Answered = false;
    QStringList m_Answer;
    // How far the child's peak resident size rose above its resident size just before the work: peak resident size
    // only ever grows within a process, so a bound on one piece of work needs a process of its own.
    qint64 m_PeakGrowthKiB = 0;
    qint64 m_Milliseconds = 0;
};

// Runs work in a forked child, which may change its limits, its user or anything else without touching the test
// process, and which is killed when it has not answered within timeoutMs (work that hangs or eats memory cannot take
// the test down with it). The child's address space is bounded, so that runaway allocation ends in a failure.
inline ChildRun runInChildProcess(const std::function<QStringList()>& work, int timeoutMs = 10000)
{
    ChildRun run;
    int channel[2];
    if (::pipe(channel) != 0)
        return run;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return run;
    }
    if (child == 0) {
        ::close(channel[0]);
        const rlimit memory { rlim_t(statusKiB("VmSize") + 512 * 1024) * 1024, RLIM_INFINITY };
        ::setrlimit(RLIMIT_AS, &memory);
        const qint64 residentBefore = statusKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        const QStringList answer = work();
        const qint64 milliseconds = timer.elapsed();
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out << answer << (statusKiB("VmHWM") - residentBefore) << milliseconds;
        for (qint64 sent = 0; sent < message.size();) {
            const ssize_t n = ::write(channel[1], message.constData() + sent, size_t(message.size() - sent));
            if (n <= 0)
                ::_exit(1);
            sent += n;
        }
        // Nothing of the test process's own clean-up may run twice.
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray message;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        pollfd readable { channel[0], POLLIN, 0 };
        const int left = int(qMax<qint64>(0, timeoutMs - waited.elapsed()));
        if (::poll(&readable, 1, left) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0) {
            run.m_Answered = n == 0 && !message.isEmpty();
            break;
        }
        message.append(buffer, int(n));
    }
    ::close(channel[0]);
    if (!run.m_Answered)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (run.m_Answered) {
        QDataStream in(message);
        in >> run.m_Answer >> run.m_PeakGrowthKiB >> run.m_Milliseconds;
        run.m_Answered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return run;
}

} // namespace MetadataTestSupport

// The package installing script run against apt and dpkg state of its own in a temporary folder, so that a package
// counts as missing and the locks of another package manager can be held here, with no root, no container and no
// touch of the machine's own package state.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the script always asks for, marked installed so that only what a test adds can be missing.
const QStringList s_AlwaysNeeded
    = { QStringLiteral("build-essential"), QStringLiteral("cmake"), QStringLiteral("qtbase5-dev"),
        QStringLiteral("qtbase5-dev-tools"), QStringLiteral("libqt5network5") };
const QString s_AbsentPackage = QStringLiteral("hmu-absent-package");

const QString s_ListsLock = QStringLiteral("lists/lock");
const QString s_ArchivesLock = QStringLiteral("cache/archives/lock");
const QString s_DpkgFrontendLock = QStringLiteral("dpkg/lock-frontend");
const QString s_DpkgLock = QStringLiteral("dpkg/lock");
const QStringList s_EveryLock = { s_ListsLock, s_ArchivesLock, s_DpkgFrontendLock, s_DpkgLock };

// The conventional "nobody", for the run as an ordinary user.
constexpr uid_t s_User = 65534;

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// Folders and configuration of apt's own, with no package sources and a dpkg database holding the given packages.
// dpkg itself is /bin/false, so that nothing a test does can ever reach a real installation.
class PrivateAptState
{
public:
    explicit PrivateAptState(const QStringList& installed)
    {
        const QStringList folders
            = { "lists/partial",     "cache/archives/partial", "dpkg/updates", "dpkg/info", "etc/apt.conf.d",
                "etc/preferences.d", "etc/sources.list.d",     "log",          "bin" };
        for (const QString& folder : folders)
            m_Valid = m_Valid && QDir().mkpath(path(folder));

        QByteArray status;
        for (const QString& package : installed)
            status += "Package: " + package.toUtf8()
                + "\nStatus: install ok installed\nVersion: 1.0\nArchitecture: all\nMaintainer: nobody\n"
                  "Description: installed for the test\n\n";
        const QByteArray root = QFile::encodeName(m_Dir.path());
        const QByteArray config = "Dir::State \"" + root + "/\";\n" + "Dir::State::status \"" + root
            + "/dpkg/status\";\n" + "Dir::Cache \"" + root + "/cache/\";\n" + "Dir::Etc \"" + root + "/etc/\";\n"
            + "Dir::Log \"" + root + "/log/\";\n" + "Dir::Bin::dpkg \"/bin/false\";\n";
        // Stands in for sudo and notes each command run through it.
        const QByteArray sudo = "#!/bin/sh\necho \"$*\" >> '" + root + "/sudo-calls'\nexec \"$@\"\n";
        m_Valid = m_Valid && writeFile(path("dpkg/status"), status) && writeFile(path("etc/sources.list"), {})
            && writeFile(configFile(), config)
            && writeFile(path("bin/sudo"), sudo,
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }

    bool isValid() const { return m_Dir.isValid() && m_Valid; }
    QString path(const QString& relative) const { return m_Dir.filePath(relative); }
    QStringList paths(const QStringList& relative) const
    {
        QStringList paths;
        for (const QString& each : relative)
            paths << path(each);
        return paths;
    }
    QString configFile() const { return path(QStringLiteral("apt.conf")); }
    QByteArray sudoCalls() const
    {
        QFile file(path(QStringLiteral("sudo-calls")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Gives everything here to user, so that a run as that user can lock and write what apt would.
    bool handOverTo(uid_t user) const
    {
        bool handed = ::lchown(QFile::encodeName(m_Dir.path()).constData(), user, user) == 0;
        QDirIterator entries(m_Dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            handed = ::lchown(QFile::encodeName(entries.next()).constData(), user, user) == 0 && handed;
        return handed;
    }

private:
    QTemporaryDir m_Dir;
    bool m_Valid = true;
};

// Write locks on whole files taken with fcntl(), the way apt and dpkg take them (they do not see flock() locks),
// held until release() or the end of the holder.
class HeldLocks
{
public:
    explicit HeldLocks(const QStringList& paths)
    {
        for (const QString& path : paths) {
            const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (descriptor < 0 || ::fcntl(descriptor, F_SETLK, &lock) != 0)
                m_Held = false;
            if (descriptor >= 0)
                m_Descriptors.append(descriptor);
        }
    }
    ~HeldLocks() { release(); }
    HeldLocks(const HeldLocks&) = delete;
    HeldLocks& operator=(const HeldLocks&) = delete;

    bool held() const { return m_Held; }
    void release()
    {
        for (int descriptor : qAsConst(m_Descriptors))
            ::close(descriptor);
        m_Descriptors.clear();
    }

private:
    QVector<int> m_Descriptors;
    bool m_Held = true;
};

// One run of the script, its stdout and stderr read together as they come, in the order they were written.
class ScriptRun
{
public:
    ScriptRun(const PrivateAptState& state, const QStringList& packages, const QString& waitLimit, bool asUser = false)
        : m_AsRoot(!asUser && ::geteuid() == 0)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("APT_CONFIG"), state.configFile());
        environment.insert(QStringLiteral("HMU_APT_LOCK_WAIT"), waitLimit);
        environment.insert(QStringLiteral("PATH"), state.path(QStringLiteral("bin:")) + environment.value("PATH"));
        m_Process.setProcessEnvironment(environment);
        m_Process.setProcessChannelMode(QProcess::MergedChannels);

        const QStringList arguments = QStringList { QStringLiteral(HMU_INSTALL_DEPS_SCRIPT) } + packages;
        if (asUser && ::geteuid() == 0) {
            const QString user = QString::number(s_User);
            m_Process.start(QStringLiteral("setpriv"),
                            QStringList { "--reuid=" + user, "--regid=" + user, "--clear-groups", "bash" } + arguments);
        } else {
            m_Process.start(QStringLiteral("bash"), arguments);
        }
    }
    ~ScriptRun()
    {
        m_Process.kill();
        m_Process.waitForFinished();
    }

    QProcess& process() { return m_Process; }
    bool runsAsRoot() const { return m_AsRoot; }
    bool finishes(int milliseconds = 20000)
    {
        const bool finished = m_Process.state() == QProcess::NotRunning || m_Process.waitForFinished(milliseconds);
        m_Output += m_Process.readAll();
        return finished;
    }
    QByteArray output()
    {
        m_Output += m_Process.readAll();
        return m_Output;
    }

private:
    QProcess m_Process;
    QByteArray m_Output;
    bool m_AsRoot;
};

} // namespace

class InstallDepsTest : public QObject
{
    Q_OBJECT

private slots:
    void leavesInstalledPackagesAlone();
    void waitsWhileLocksAreHeld_data();
    void waitsWhileLocksAreHeld();
    void givesUpWhenLocksStayHeld();
};

void InstallDepsTest::leavesInstalledPackagesAlone()
{
    // Installed in the private database only: a look at the machine's own would find it missing.
    const QString present = QStringLiteral("hmu-present-package");
    PrivateAptState state(s_AlwaysNeeded + QStringList { present });
    QVERIFY(state.isValid());

    ScriptRun run(state, { present }, QStringLiteral("60"));
    QVERIFY(run.finishes());

    QCOMPARE(run.output(), QByteArray());
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    // apt creates the locks it takes: none means apt-get never ran.
    for (const QString& lock : s_EveryLock)
        QVERIFY2(!QFile::exists(state.path(lock)), qPrintable(lock));
}

void InstallDepsTest::waitsWhileLocksAreHeld_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<bool>("asUser");

    QTest::newRow("the lists lock an update holds") << QStringList { s_ListsLock } << false;
    QTest::newRow("the locks an install holds")
        << QStringList { s_DpkgFrontendLock, s_DpkgLock, s_ArchivesLock } << false;
    QTest::newRow("every lock, run as a user through sudo") << s_EveryLock << true;
}

void InstallDepsTest::waitsWhileLocksAreHeld()
{
    QFETCH(QStringList, locks);
    QFETCH(bool, asUser);

    PrivateAptState state(s_AlwaysNeeded);
    QVERIFY(state.isValid());
    HeldLocks held(state.paths(locks));
    QVERIFY(held.held());
    if (asUser && ::geteuid() == 0)
        QVERIFY(state.handOverTo(s_User));

    ScriptRun run(state, { s_AbsentPackage }, QStringLiteral("60"), asUser);
    QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("waiting up to 60 seconds"), 10000);
    // Long enough for the script to try the locks again while they are still held.
    QVERIFY2(!run.finishes(1500), run.output().constData());
    QVERIFY2(!run.output().contains("Unable to locate package"), run.output().constData());

    held.release();
    QVERIFY2(run.finishes(), run.output().constData());
    const QByteArray output = run.output();
    // The install went ahead and failed, as it must with no package sources.
    QVERIFY2(output.contains("E: Unable to locate package " + s_AbsentPackage.toUtf8()), output.constData());
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QVERIFY(run.process().exitCode() != 0);
    QCOMPARE(output.count("waiting up to"), 1);
    QVERIFY2(!output.contains("E: Could not get lock"), output.constData());

    const QByteArray sudo = run.runsAsRoot() ? "" : "sudo ";
    QVERIFY2(output.contains("could not install: " + s_AbsentPackage.toUtf8() + '\n'), output.constData());
    QVERIFY2(output.contains(sudo + "apt-get update && " + sudo + "apt-get install " + s_AbsentPackage.toUtf8()),
             output.constData());
    const QByteArray sudoCalls = state.sudoCalls();
    if (run.runsAsRoot()) {
        QCOMPARE(sudoCalls, QByteArray());
    } else {
        QVERIFY2(sudoCalls.contains("apt-get -o quiet::NoProgress=true update"), sudoCalls.constData());
        QVERIFY2(sudoCalls.contains("apt-get install -y --no-install-recommends " + s_AbsentPackage.toUtf8()),
                 sudoCalls.constData());
    }
}

void InstallDepsTest::givesUpWhenLocksStayHeld()
{
    PrivateAptState state(s_AlwaysNeeded);
    QVERIFY(state.isValid());
    HeldLocks held(state.paths(s_EveryLock));
    QVERIFY(held.held());

    QElapsedTimer elapsed;
    elapsed.start();
    ScriptRun run(state, { s_AbsentPackage }, QStringLiteral("2"));
    QVERIFY2(run.finishes(), run.output().constData());
    const QByteArray output = run.output();

    // At least the wait asked for, and nowhere near the five minutes of the default.
    QVERIFY2(elapsed.elapsed() >= 2000 && elapsed.elapsed() < 15000, output.constData());
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QVERIFY(run.process().exitCode() != 0);
    QCOMPARE(output.count("waiting up to 2 seconds"), 1);
    // Which lock and which program, then what was not installed and how to install it by hand.
    const QByteArray listsLock = QFile::encodeName(state.path(s_ListsLock));
    QVERIFY2(output.contains("E: Could not get lock " + listsLock + ". It is held by process "), output.constData());
    QVERIFY2(output.contains("still in use after 2 seconds"), output.constData());
    QVERIFY2(output.contains("could not install: " + s_AbsentPackage.toUtf8() + '\n'), output.constData());
    const QByteArray sudo = run.runsAsRoot() ? "" : "sudo ";
    QVERIFY2(output.contains(sudo + "apt-get update && " + sudo + "apt-get install " + s_AbsentPackage.toUtf8()),
             output.constData());
    QVERIFY2(!output.contains("Unable to locate package"), output.constData());
}

QTEST_GUILESS_MAIN(InstallDepsTest)
#include "tst_installdeps.moc"

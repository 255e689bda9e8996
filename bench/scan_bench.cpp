// Times loadLocalFileList over a tree of 100 000 files in 2 000 folders against a remote list in
// which about a third of the entries differ, and a plain walk of the same tree that reads each
// item's status. The last lines give both and their ratio, and the process's peak resident memory
// (the remote list and the tree's builder included, as a user's run holds the remote list too).
// On a machine shared with other work the elapsed times swing with the load; the processor time
// of each part is printed beside them, which the load moves far less.

#include "engine/AppState.h"
#include "engine/LocalScan.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/ConsoleUserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The tree is made of 40 top folders, each holding 49 subfolders, and every one of the 2 000
// folders gets 50 files.
constexpr int kTopFolders = 40;
constexpr int kSubFoldersEach = 49; // 40 + 40 * 49 = 2 000 folders
constexpr int kFilesPerFolder = 50; // 100 000 files
// Each part is timed five times and the median is printed; with five values that is the third
// smallest.
constexpr int kRounds = 5;

// Creates the local tree and, as it goes, appends one remote entry per file and per folder to
// state.RemoteFileList, with the folder IDs taken from state.FolderTable. serial counts files
// across the whole tree, so the pattern of differing entries runs through every folder.
struct TreeBuilder {
    AppState& state;
    QString root;
    // The fixed seed gives the same sizes and times on every run.
    QRandomGenerator random{4711};
    // Five years of modification times, to the millisecond.
    const qint64 firstTime = QDateTime(QDate(2019, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 timeSpan = 5LL * 365 * 86400000;
    int serial = 0;

    // bounded(1.0) yields a double in [0, 1), so every time lies in [firstTime, firstTime +
    // timeSpan).
    qint64 randomTime() { return firstTime + static_cast<qint64>(random.bounded(1.0) * timeSpan); }

    // Splits milliseconds into seconds and nanoseconds: 1234567 ms gives {1234, 567000000}.
    static timespec toTimespec(qint64 msecs) { return {msecs / 1000, (msecs % 1000) * 1000000}; }

    void addRemote(const QString& folder, const QString& name, qint64 size, qint64 msecs, bool directory) {
        TFldList entry;
        entry.FldID = state.FolderTable.getFolderID(folder);
        entry.FName = name;
        entry.FSize = size;
        // A listing that gives seconds, as MLSD does.
        entry.FDate =
            truncateToPrecision(toTDateTime(QDateTime::fromMSecsSinceEpoch(msecs)), TimePrecision::Second);
        entry.FDatePrecision = TimePrecision::Second;
        entry.FsrcType = tRemote;
        entry.FTypeR = directory ? ditDirectory : ditFile;
        // About a third differ: bigger on the server, older on the server, or missing there.
        if (!directory && serial % 3 == 0) {
            // Among the selected files the kind of difference cycles: serial 0 gets a bigger size,
            // serial 3 an earlier date, and serial 6 a renamed entry. The renamed entry leaves its
            // local file without a remote match and adds a remote name that has no local file.
            switch ((serial / 3) % 3) {
            case 0:
                entry.FSize += 1;
                break;
            case 1:
                entry.FDate -= 1.0 / 24;
                break;
            default:
                entry.FName += QStringLiteral(".old");
                break;
            }
        }
        state.RemoteFileList.append(entry);
    }

    void makeFiles(const QString& folder) {
        // serial is raised only after addRemote has run, so each entry sees its own file's number.
        for (int i = 0; i < kFilesPerFolder; ++i, ++serial) {
            // The number is zero-padded to six digits, so serial 42 becomes file_000042.html.
            const QString name = QStringLiteral("file_%1.html").arg(serial, 6, 10, QLatin1Char('0'));
            const QByteArray path = QFile::encodeName(root + folder + name);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                qFatal("cannot create %s", path.constData());
            // ftruncate gives each file its size, up to 199 999 bytes, without writing any data.
            const qint64 size = random.bounded(200000);
            const qint64 msecs = randomTime();
            // Access and modification times are both set to the same random time.
            const timespec times[2] = {toTimespec(msecs), toTimespec(msecs)};
            if (ftruncate(fd, size) != 0 || futimens(fd, times) != 0)
                qFatal("cannot size %s", path.constData());
            ::close(fd);
            addRemote(folder, name, size, msecs, false);
        }
    }

    // mkdir does not create parents, so a top folder must be made before its subfolders; build
    // keeps that order.
    void makeFolder(const QString& parent, const QString& name, std::vector<QString>& made) {
        if (!QDir().mkdir(root + parent + name))
            qFatal("cannot create folder %s", qPrintable(parent + name));
        made.push_back(parent + name);
        makeFiles(parent + name + u'/');
    }

    // Folder times are set last: creating files inside a folder changes its time.
    void stampFolder(const QString& parent, const QString& name) {
        const qint64 msecs = randomTime();
        const timespec times[2] = {toTimespec(msecs), toTimespec(msecs)};
        // The result of utimensat is not checked, and the remote entry is added either way.
        utimensat(AT_FDCWD, QFile::encodeName(root + parent + name).constData(), times, 0);
        addRemote(parent, name, 0, msecs, true);
    }

    void build() {
        std::vector<QString> folders;
        for (int top = 0; top < kTopFolders; ++top) {
            const QString topName = QStringLiteral("section%1").arg(top);
            makeFolder(QString(), topName, folders);
            for (int sub = 0; sub < kSubFoldersEach; ++sub)
                makeFolder(topName + u'/', QStringLiteral("Page%1").arg(sub), folders);
        }
        for (const QString& folder : folders) {
            // For "section3" the slash index is -1, giving an empty parent and the whole name. For
            // "section3/Page7" the parent is "section3/" and the name is "Page7".
            const qsizetype slash = folder.lastIndexOf(u'/');
            stampFolder(folder.left(slash + 1), folder.mid(slash + 1));
        }
    }
};

struct WalkResult {
    qint64 items = 0;
    qint64 bytes = 0;
};

// Takes ownership of fd: on success closedir closes it, and on failure it is closed here. Entries
// that cannot be stat'ed are skipped; flag 0 makes fstatat follow symbolic links. Each remaining
// item is counted with its size, and directories are walked recursively.
void walk(int fd, WalkResult& result) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* item = readdir(dir)) {
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat status;
        if (fstatat(dirfd(dir), name, &status, 0) != 0)
            continue;
        ++result.items;
        result.bytes += status.st_size;
        if (S_ISDIR(status.st_mode)) {
            const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0)
                walk(sub, result);
        }
    }
    closedir(dir);
}

// Processor time of the calling thread only, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Takes the values by copy, so the caller's order is kept. With an even count it returns the upper
// of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/scan_bench-XXXXXX"));
    if (!dir.isValid())
        qFatal("cannot create a temporary folder");

    ConsoleUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    state.settings.lfolder = dir.path() + u'/';

    QElapsedTimer timer;
    timer.start();
    TreeBuilder builder{state, state.settings.lfolder};
    builder.build();
    std::printf("tree built in %lld ms: %d remote entries\n", static_cast<long long>(timer.elapsed()),
                state.RemoteFileList.count());
    std::fflush(stdout);

    const QByteArray rootPath = QFile::encodeName(state.settings.lfolder);
    WalkResult walked;
    // An untimed walk and scan come first, so no timed round is the tree's first pass over the
    // files.
    walk(::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), walked);
    loadLocalFileList(state);

    std::vector<double> scanTimes, walkTimes, scanCpuTimes, walkCpuTimes;
    for (int round = 0; round < kRounds; ++round) {
        double cpuStart = threadCpuMs();
        timer.restart();
        loadLocalFileList(state);
        // nsecsElapsed keeps fractions of a millisecond, which elapsed() would drop.
        scanTimes.push_back(timer.nsecsElapsed() / 1e6);
        scanCpuTimes.push_back(threadCpuMs() - cpuStart);

        cpuStart = threadCpuMs();
        timer.restart();
        // Reset each round, so the printed item count is that of a single walk.
        walked = WalkResult();
        walk(::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), walked);
        walkTimes.push_back(timer.nsecsElapsed() / 1e6);
        walkCpuTimes.push_back(threadCpuMs() - cpuStart);
    }

    int files = 0;
    QHash<QChar, int> verdicts;
    // Tallies files and each Action character from the list the last timed scan left behind.
    for (const TFldList& entry : state.LocalFileList) {
        if (!entry.isDirectory())
            ++files;
        ++verdicts[entry.Action];
    }
    std::printf("walk saw %lld items; verdicts: =%d >%d <%d N%d X%d ?%d\n",
                static_cast<long long>(walked.items), verdicts.value(kActionUnchanged),
                verdicts.value(kActionLocalNewer), verdicts.value(kActionRemoteNewer),
                verdicts.value(kActionNew), verdicts.value(kActionExcluded),
                verdicts.value(kActionUndetermined));
    const double scan = median(scanTimes);
    const double plainWalk = median(walkTimes);
    std::printf("scan+compare %d files: %.1f ms, walk: %.1f ms, ratio: %.2f\n", files, scan, plainWalk,
                scan / plainWalk);
    const double scanCpu = median(scanCpuTimes);
    const double walkCpu = median(walkCpuTimes);
    std::printf("processor time: scan+compare %.1f ms, walk: %.1f ms, ratio: %.2f\n", scanCpu, walkCpu,
                scanCpu / walkCpu);
    struct rusage usage {};
    // Peak memory covers the whole process, so the builder's remote list is included.
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kibibytes on Linux.
    std::printf("peak resident memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

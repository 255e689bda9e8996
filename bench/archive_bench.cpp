// Times the backup archive against the 7z command on the same files: 2 000 text files of a web
// site (HTML, CSS and JavaScript made from a vocabulary, with the repetition real pages have),
// about 17 MB in 40 folders. The backup is timed from the first file added to the archive closed,
// the way an upload run writes it; `7zz a` with its default settings is timed as a whole. Each
// figure is the best of three runs (--runs N for another number), and the last line gives both ratios.
// --compare: also times libarchive's other 7z compressions, to show why the backup uses its own.

#include "SevenZipTool.h"
#include "SiteTextCorpus.h"
#include "engine/BackupArchive.h"
#include "engine/SevenZipArchive.h"
#include "engine/ActivityLog.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <functional>

namespace {

qint64 totalSize(const QString& root, const QStringList& files) {
    qint64 total = 0;
    for (const QString& file : files)
        total += QFileInfo(root + file).size();
    return total;
}

struct Figure {
    qint64 ms = 0;
    qint64 bytes = 0;
    qint64 cpuMs = 0; // this process's and its children's, of the best run
};

// Processor time spent so far by this process (every thread) and by its children that ended: on a
// machine busy with other work it shows the cost that the wall clock blurs.
qint64 cpuMilliseconds() {
    qint64 total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    }
    return total;
}

int runs = 3;

// The best of the runs: the machine may be busy with other work in any one of them.
Figure best(const QString& archive, const std::function<void()>& write) {
    Figure figure{-1, 0};
    for (int run = 0; run < runs; ++run) {
        if (!archive.isEmpty())
            QFile::remove(archive);
        QElapsedTimer timer;
        const qint64 cpuBefore = cpuMilliseconds();
        timer.start();
        write();
        const qint64 ms = timer.elapsed();
        if (figure.ms < 0 || ms < figure.ms)
            figure = {ms, 0, cpuMilliseconds() - cpuBefore};
    }
    figure.bytes = QFileInfo(archive).size();
    return figure;
}

void print(const char* what, const Figure& figure) {
    std::printf("%-40s %7lld ms (cpu %7lld ms) %10lld bytes\n", what, static_cast<long long>(figure.ms),
                static_cast<long long>(figure.cpuMs), static_cast<long long>(figure.bytes));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (sevenZipCommand().isEmpty())
        qFatal("the 7z command (Debian package 7zip) is needed");
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs")); at >= 0)
        runs = std::max(1, arguments.value(at + 1).toInt());
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/archive_bench-XXXXXX"));
    const QString root = dir.filePath(QStringLiteral("site")) + u'/';
    const QStringList files = writeSiteTextCorpus(root);
    std::printf("%lld files, %lld bytes of text\n", static_cast<long long>(files.size()),
                static_cast<long long>(totalSize(root, files)));

    const QString commandArchive = dir.filePath(QStringLiteral("command.7z"));
    const Figure command = best(commandArchive, [&] {
        // Not run7z: on a busy machine the command may take longer than a test waits for it.
        QProcess process;
        process.setWorkingDirectory(root);
        process.start(sevenZipCommand(), {QStringLiteral("a"), QStringLiteral("-bd"), commandArchive, QStringLiteral(".")});
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            qFatal("7z a failed");
    });
    print("7zz a (defaults)", command);

    if (arguments.contains(QStringLiteral("--compare"))) {
        for (const char* options :
             {"compression=lzma1,compression-level=6", "compression=lzma2,compression-level=1",
              "compression=lzma2,compression-level=3", "compression=lzma2,compression-level=5",
              "compression=ppmd,compression-level=6", "compression=deflate,compression-level=6",
              "compression=bzip2,compression-level=9", "compression=store"}) {
            const QString archive = dir.filePath(QStringLiteral("compare.7z"));
            const Figure figure = best(archive, [&] {
                SevenZipWriter writer(archive, options);
                for (const QString& file : files)
                    writer.addFile(root + file, file);
                writer.close();
            });
            print(options, figure);
        }
    }

    // The way an upload run writes it: files handed over one by one, compressed on the writer's
    // thread, the archive closed and named when the last one is in.
    AppSettings settings;
    settings.lFldBck = dir.filePath(QStringLiteral("Bck")) + u'/';
    TActivityLog log;
    QString published;
    const Figure backup = best(published, [&] {
        QDir(settings.lFldBck).removeRecursively();
        BackupArchiveWriter writer(settings);
        for (const QString& file : files)
            writer.add(root + file, file);
        published = writer.finish(log);
    });
    const Figure ours{backup.ms, QFileInfo(published).size(), backup.cpuMs};
    print(kBackupCompression, ours);
    if (run7z({QStringLiteral("t"), published}) != 0)
        qFatal("7z t refused the backup archive");

    std::printf("backup archive %lld ms, %lld bytes; 7zz a %lld ms, %lld bytes; time x%.2f (cpu x%.2f), size x%.2f\n",
                static_cast<long long>(ours.ms), static_cast<long long>(ours.bytes),
                static_cast<long long>(command.ms), static_cast<long long>(command.bytes),
                static_cast<double>(ours.ms) / static_cast<double>(command.ms),
                static_cast<double>(ours.cpuMs) / static_cast<double>(std::max<qint64>(command.cpuMs, 1)),
                static_cast<double>(ours.bytes) / static_cast<double>(command.bytes));
    return 0;
}

// Times the backup archive against the 7z command on the same files: 2 000 text files of a web
// site (HTML, CSS and JavaScript made from a vocabulary, with the repetition real pages have),
// about 17 MB in 40 folders. The backup is timed from the first file added to the archive closed,
// the way an upload run writes it; `7zz a` with its default settings is timed as a whole. Each
// figure is the best of three runs (--runs N for another number), and the last line gives both ratios.
// --compare: also times libarchive's other 7z compressions, to show why the backup uses its own.

#include "SevenZipTool.h"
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
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <functional>

namespace {

constexpr int kFiles = 2000;
constexpr int kFolders = 40;
constexpr qint64 kCorpusBytes = 17 * 1000 * 1000;

// Words of the pages' own language: made from syllables, drawn with the skew of real text (a few
// words often, most of them rarely), so that the text compresses as site text does and not as a
// handful of repeated words would.
class Vocabulary {
public:
    explicit Vocabulary(QRandomGenerator& random) {
        static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ra", "to", "su", "ve", "pri", "ston",
                                                "der", "al", "en", "or", "is", "mar", "tel", "cha", "bu", "gre",
                                                "in", "ex", "pro", "ment", "tion", "ing", "ly", "qu", "zo", "fa"};
        for (int i = 0; i < 6000; ++i) {
            QByteArray word;
            const int parts = 1 + random.bounded(4);
            for (int part = 0; part < parts; ++part)
                word += syllables[random.bounded(static_cast<int>(std::size(syllables)))];
            words.append(word);
        }
    }
    const QByteArray& word(QRandomGenerator& random) const {
        const double r = random.generateDouble();
        return words.at(static_cast<int>(r * r * r * static_cast<double>(words.size())));
    }

private:
    QList<QByteArray> words;
};

const char* const kClasses[] = {"container", "row", "col-md-6", "nav-item", "btn btn-primary", "card",
                                "card-body", "footer", "header", "menu", "active", "hidden-xs",
                                "text-center", "lead", "img-fluid", "badge", "alert alert-info"};
const char* const kTags[] = {"div", "section", "p", "span", "li", "article", "aside", "h2", "h3", "a"};
const char* const kProperties[] = {"margin", "padding", "color", "background-color", "font-size",
                                   "line-height", "border", "display", "width", "max-width",
                                   "text-align", "font-weight", "border-radius", "transition"};

template <typename T, size_t N>
const T& pick(QRandomGenerator& random, const T (&items)[N]) {
    return items[random.bounded(static_cast<quint32>(N))];
}

QByteArray sentence(QRandomGenerator& random) {
    static const Vocabulary vocabulary(random);
    QByteArray text;
    const int words = 6 + random.bounded(14);
    for (int i = 0; i < words; ++i) {
        text += (i ? " " : "") + vocabulary.word(random);
        if (random.bounded(12) == 0)
            text += ' ' + QByteArray::number(random.bounded(100000));
    }
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + '.';
}

QByteArray htmlFile(QRandomGenerator& random, qint64 size) {
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>" + sentence(random) + "</title>\n"
                      "<link rel=\"stylesheet\" href=\"/css/site.css\">\n</head>\n<body>\n"
                      "<nav class=\"navbar\"><ul><li><a href=\"/index.html\">Home</a></li>"
                      "<li><a href=\"/products.html\">Products</a></li><li><a href=\"/contact.html\">"
                      "Contact</a></li></ul></nav>\n";
    while (page.size() < size) {
        const QByteArray tag = pick(random, kTags);
        page += "  <" + tag + " class=\"" + pick(random, kClasses) + "\" id=\"item-" +
                QByteArray::number(random.bounded(500)) + "\">" + sentence(random) + ' ' + sentence(random) +
                "</" + tag + ">\n";
    }
    return page + "<footer class=\"footer\">&copy; 2024 Example Ltd.</footer>\n</body>\n</html>\n";
}

QByteArray cssFile(QRandomGenerator& random, qint64 size) {
    QByteArray sheet = "/* site styles */\n";
    while (sheet.size() < size) {
        sheet += '.' + QByteArray(pick(random, kClasses)).replace(' ', '.') + ' ' + pick(random, kTags) + " {\n";
        const int rules = 2 + random.bounded(5);
        for (int i = 0; i < rules; ++i)
            sheet += "  " + QByteArray(pick(random, kProperties)) + ": " +
                     QByteArray::number(random.bounded(40)) + "px;\n";
        sheet += "}\n";
    }
    return sheet;
}

QByteArray jsFile(QRandomGenerator& random, qint64 size) {
    QByteArray script = "'use strict';\n";
    while (script.size() < size) {
        const QByteArray name = sentence(random).left(12).replace(' ', '_').replace('.', '_');
        script += "function " + name + "(element, options) {\n"
                  "  const settings = Object.assign({ speed: " + QByteArray::number(random.bounded(900)) +
                  ", label: '" + sentence(random).left(20) + "' }, options);\n"
                  "  if (!element) { return null; }\n"
                  "  element.classList.add('" + pick(random, kClasses) + "');\n"
                  "  // " + sentence(random) + "\n"
                  "  return element.querySelectorAll('." + pick(random, kClasses) + "').length;\n}\n";
    }
    return script;
}

// The site: file sizes spread around the mean, the kind by the file's number.
QStringList writeCorpus(const QString& root) {
    QRandomGenerator random(20240517);
    QStringList files;
    const qint64 mean = kCorpusBytes / kFiles;
    for (int i = 0; i < kFiles; ++i) {
        const qint64 size = mean / 4 + random.bounded(static_cast<int>(mean * 3 / 2));
        const int kind = i % 4;
        const QString relative = QStringLiteral("section%1/%2%3.%4")
                                     .arg(i % kFolders, 2, 10, QChar(u'0'))
                                     .arg(kind == 0 ? QStringLiteral("style") : kind == 1 ? QStringLiteral("app")
                                                                                        : QStringLiteral("page"))
                                     .arg(i)
                                     .arg(kind == 0 ? QStringLiteral("css") : kind == 1 ? QStringLiteral("js")
                                                                                      : QStringLiteral("html"));
        const QByteArray content =
            kind == 0 ? cssFile(random, size) : kind == 1 ? jsFile(random, size) : htmlFile(random, size);
        QDir().mkpath(QFileInfo(root + relative).absolutePath());
        QFile file(root + relative);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(root + relative));
        files.append(relative);
    }
    return files;
}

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
    const QStringList files = writeCorpus(root);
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

// Replays every input that once made a fuzz target fail, through the very entry points the fuzz
// targets use, in the normal build: a fault that comes back fails here.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <functional>

// Replays every saved fuzz corpus file through its fuzz target's entry point, as one data-driven
// QtTest. Each target source is included with LLVMFuzzerTestOneInput renamed by a macro, so all
// eight definitions can share one translation unit under distinct names. targets() pairs each
// corpus folder name with its function, replaysFindings_data adds one row per file in that folder,
// and replaysFindings feeds the file's bytes to the function and checks the result and the time
// taken.
#define LLVMFuzzerTestOneInput fuzzListingParser
#include "../../fuzz/fuzz_listing_parser.cpp"
#undef LLVMFuzzerTestOneInput
// Each #undef comes before the next #define so the macro can take a new body; redefining it with a
// different body unchanged would be diagnosed by the preprocessor.
#define LLVMFuzzerTestOneInput fuzzReplyReader
#include "../../fuzz/fuzz_reply_reader.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzMessageFormat
#include "../../fuzz/fuzz_message_format.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzSettingsReader
#include "../../fuzz/fuzz_settings_reader.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzLanguageFile
#include "../../fuzz/fuzz_language_file.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzSevenZipExtract
#include "../../fuzz/fuzz_sevenzip_extract.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzSftpPackets
#include "../../fuzz/fuzz_sftp_packets.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzRunManifest
#include "../../fuzz/fuzz_run_manifest.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

using FuzzEntry = int (*)(const uint8_t*, size_t);

// The function-local static is built once, on first call. Each name is both the row prefix and the
// subfolder of fuzz/corpus that is read, so a target whose folder is missing or empty adds no
// rows.
const QList<QPair<QString, FuzzEntry>>& targets() {
    static const QList<QPair<QString, FuzzEntry>> all{
        {QStringLiteral("listing_parser"), fuzzListingParser},
        {QStringLiteral("reply_reader"), fuzzReplyReader},
        {QStringLiteral("message_format"), fuzzMessageFormat},
        {QStringLiteral("settings_reader"), fuzzSettingsReader},
        {QStringLiteral("language_file"), fuzzLanguageFile},
        {QStringLiteral("sevenzip_extract"), fuzzSevenZipExtract},
        {QStringLiteral("sftp_packets"), fuzzSftpPackets},
        {QStringLiteral("run_manifest"), fuzzRunManifest},
    };
    return all;
}

} // namespace

// Registers the function-pointer type with QMetaType so that QTest::addColumn and QFETCH can carry
// it as test data.
Q_DECLARE_METATYPE(FuzzEntry)

class FuzzCorpusTest : public QObject {
    Q_OBJECT

private slots:
    void replaysFindings_data() {
        QTest::addColumn<FuzzEntry>("entry");
        QTest::addColumn<QString>("file");
        for (const auto& [name, entry] : targets()) {
            // The source folder macro is a string literal joined at compile time. Only regular
            // files directly in the folder are taken, with no descent into subfolders.
            QDirIterator it(QStringLiteral(KESTRUNE_SOURCE_DIR "/fuzz/corpus/") + name, QDir::Files);
            while (it.hasNext()) {
                const QString file = it.next();
                QTest::addRow("%s/%s", qPrintable(name), qPrintable(QFileInfo(file).fileName()))
                    << entry << file;
            }
        }
    }
    void replaysFindings() {
        QFETCH(FuzzEntry, entry);
        QFETCH(QString, file);
        QFile input(file);
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray bytes = input.readAll();
        QElapsedTimer clock;
        clock.start();
        // A fault traps or is caught by a sanitizer; a slow input shows as time.
        QCOMPARE(entry(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())), 0);
        // Only the call is timed, not the file reading; 5000 ms is the limit, and the message
        // shows the time actually taken.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(FuzzCorpusTest)
#include "tst_fuzzcorpus.moc"

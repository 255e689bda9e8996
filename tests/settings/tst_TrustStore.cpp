/*
 * Tests the trust store and the fingerprint text helpers it uses. Certificate fingerprints are
 * SHA-256 digests written as colon-separated hex pairs, and host keys use OpenSSH's "SHA256:"
 * base64 form. The store keeps one fingerprint per host, port and kind in a file with one line per
 * entry. Each test gets a fresh temporary folder from init; the store's file lies in a "config"
 * folder inside it, which the store makes on its first write. Several tests read the file back
 * through a second store or as raw bytes, so they pin down both the file format and that a lookup
 * sees writes made before it.
 */
#include "settings/TrustStore.h"
#include "util/CertificateFingerprint.h"
#include "util/Errors.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Lets std::optional<QByteArray> be a test-data column type and a QCOMPARE operand.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// These are two 32-byte digests used throughout; pairsA is digestA exactly as formatFingerprint
// writes it (32 upper-case pairs joined by colons, 95 characters).
const QByteArray digestA = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
const QByteArray digestB = QByteArray::fromHex("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");
const QString pairsA = QStringLiteral(
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF");

// lstat reports a symbolic link itself rather than its target. The 07777 mask keeps the permission
// bits together with setuid, setgid and sticky. A failed call leaves the zero-initialised status,
// so a missing path reads as mode 0.
mode_t modeOf(const QString& path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

} // namespace

class TrustStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void parsesFingerprints_data();
    void parsesFingerprints();
    void formatsFingerprintsInPairs();
    void parsesHostKeyFingerprints_data();
    void parsesHostKeyFingerprints();
    void keepsHostKeysApartFromCertificates();

    void remembersPerHostAndPort();
    void keepsTheFileToItsOwner();
    void refusesAFileOthersCouldChange_data();
    void refusesAFileOthersCouldChange();
    void skipsDamagedLines();

private:
    QString folder() const { return dir->filePath(QStringLiteral("config")); }
    QString file() const { return folder() + QStringLiteral("/trusted-certificates"); }
    // This is an optional so that init can replace it for every test; emplace destroys the
    // previous QTemporaryDir, which removes its folder by default.
    std::optional<QTemporaryDir> dir;
};

void TrustStoreTest::init() {
    dir.emplace();
    QVERIFY(dir->isValid());
}

void TrustStoreTest::parsesFingerprints_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QByteArray>>("expected");
    // run holds the same 64 hex digits with the colons taken out.
    const QString run = QString(pairsA).remove(u':');
    QTest::newRow("pairs, upper case") << pairsA << std::optional(digestA);
    QTest::newRow("pairs, lower case") << pairsA.toLower() << std::optional(digestA);
    QTest::newRow("run together") << run << std::optional(digestA);
    // The first 30 digits are lower case and the rest upper case, so case may change within one
    // run.
    QTest::newRow("run together, mixed case") << run.left(30).toLower() + run.mid(30) << std::optional(digestA);
    QTest::newRow("blanks around") << u"  " + pairsA + u"\n" << std::optional(digestA);
    QTest::newRow("empty") << QString() << std::optional<QByteArray>();
    // These rows use 63 and 65 digits, one away from the 64 that 32 bytes need.
    QTest::newRow("one digit short") << run.chopped(1) << std::optional<QByteArray>();
    QTest::newRow("one digit more") << run + u'0' << std::optional<QByteArray>();
    // chopped(3) drops the last ":FF", leaving 31 pairs.
    QTest::newRow("one pair short") << pairsA.chopped(3) << std::optional<QByteArray>();
    // left(59) keeps 20 pairs (20 × 3 − 1 characters), the length of a 20-byte SHA-1 fingerprint.
    QTest::newRow("a SHA-1 fingerprint") << pairsA.left(59) << std::optional<QByteArray>();
    QTest::newRow("not hexadecimal") << QString(pairsA).replace(0, 1, u'g') << std::optional<QByteArray>();
    // Removing the first colon and appending one keeps the 95-character length, so only the
    // placement of the colons differs.
    QTest::newRow("some pairs joined, some not")
        << QString(pairsA).remove(2, 1) + u':' << std::optional<QByteArray>();
    // The second insert index counts the first colon, so colons land after the 3rd and the 6th
    // digit: groups of three, not pairs.
    QTest::newRow("colons in the wrong places")
        << QString(run).insert(3, u':').insert(7, u':') << std::optional<QByteArray>();
    // Blanks around the text are trimmed, but blanks between pairs are refused.
    QTest::newRow("blank between pairs") << QString(pairsA).replace(u':', u' ') << std::optional<QByteArray>();
    // U+FF10 is a non-ASCII zero digit; only ASCII hex digits are accepted.
    QTest::newRow("full-width digits") << QString(run).replace(u'0', QChar(0xFF10)) << std::optional<QByteArray>();
}

void TrustStoreTest::parsesFingerprints() {
    QFETCH(QString, text);
    QFETCH(std::optional<QByteArray>, expected);
    QCOMPARE(parseFingerprint(text), expected);
}

// Checks the exact text for digestA and a format-then-parse round trip for digestB.
void TrustStoreTest::formatsFingerprintsInPairs() {
    QCOMPARE(formatFingerprint(digestA), pairsA);
    QCOMPARE(parseFingerprint(formatFingerprint(digestB)), std::optional(digestB));
}

void TrustStoreTest::parsesHostKeyFingerprints_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QByteArray>>("expected");
    // As "ssh-keygen -l -E sha256" prints digestA.
    const QString openssh = QStringLiteral("SHA256:ABEiM0RVZneImaq7zN3u/wARIjNEVWZ3iJmqu8zd7v8");
    QTest::newRow("as OpenSSH prints it") << openssh << std::optional(digestA);
    // mid(7) removes the 7-character "SHA256:" prefix, so the prefix is matched without regard to
    // case.
    QTest::newRow("prefix in lower case") << u"sha256:" + openssh.mid(7) << std::optional(digestA);
    QTest::newRow("blanks around") << u" " + openssh + u"\n" << std::optional(digestA);
    // 32 bytes take 43 base64 characters without padding; a trailing '=' is refused.
    QTest::newRow("with padding") << openssh + u'=' << std::optional<QByteArray>();
    QTest::newRow("without prefix") << openssh.mid(7) << std::optional<QByteArray>();
    QTest::newRow("an MD5 fingerprint") << QStringLiteral("MD5:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff")
                                        << std::optional<QByteArray>();
    QTest::newRow("one character short") << openssh.chopped(1) << std::optional<QByteArray>();
    QTest::newRow("not base64") << QString(openssh).replace(10, 1, u'*') << std::optional<QByteArray>();
    // The hex-pair form does not parse as a host-key fingerprint.
    QTest::newRow("a certificate's pairs") << pairsA << std::optional<QByteArray>();
}

void TrustStoreTest::parsesHostKeyFingerprints() {
    QFETCH(QString, text);
    QFETCH(std::optional<QByteArray>, expected);
    QCOMPARE(parseHostKeyFingerprint(text), expected);
    // This line runs for every row, so the round trip is checked once per row.
    QCOMPARE(parseHostKeyFingerprint(formatHostKeyFingerprint(digestB)), std::optional(digestB));
}

void TrustStoreTest::keepsHostKeysApartFromCertificates() {
    TrustStore store(file());
    const QString host = QStringLiteral("sftp.example.org");
    // With no kind given, lookups and remember use the certificate kind, so a host key remembered
    // here is invisible to the plain lookup just below.
    store.remember(host, 22, digestA, TrustStore::Kind::hostKey);
    QCOMPARE(store.fingerprintFor(host, 22), std::optional<QByteArray>());
    store.remember(host, 22, digestB);
    QCOMPARE(store.fingerprintFor(host, 22, TrustStore::Kind::hostKey), std::optional(digestA));
    QCOMPARE(store.fingerprintFor(host, 22), std::optional(digestB));

    // A new key replaces only the old key; the certificate stays.
    store.remember(host, 22, digestB, TrustStore::Kind::hostKey);
    QCOMPARE(store.fingerprintFor(host, 22, TrustStore::Kind::hostKey), std::optional(digestB));
    QCOMPARE(store.fingerprintFor(host, 22), std::optional(digestB));
    // Host keys are written as OpenSSH shows them, behind a word that older readers skip as a
    // damaged line.
    QCOMPARE(readFileBytes(file()), "sftp.example.org 22 " + formatFingerprint(digestB).toLatin1() +
                                        "\nssh-host-key sftp.example.org 22 " +
                                        formatHostKeyFingerprint(digestB).toLatin1() + "\n");
}

void TrustStoreTest::remembersPerHostAndPort() {
    TrustStore store(file());
    // A store whose file does not exist yet gives no fingerprint instead of failing.
    QCOMPARE(store.fingerprintFor(QStringLiteral("ftp.example.org"), 21), std::optional<QByteArray>());
    store.remember(QStringLiteral("ftp.example.org"), 21, digestA);
    store.remember(QStringLiteral("ftp.example.org"), 990, digestB);
    store.remember(QStringLiteral("::1"), 21, digestB);

    // Another program of the user reads the same file.
    const TrustStore other(file());
    QCOMPARE(other.fingerprintFor(QStringLiteral("ftp.example.org"), 21), std::optional(digestA));
    // Host names are matched without regard to case.
    QCOMPARE(other.fingerprintFor(QStringLiteral("FTP.Example.ORG"), 21), std::optional(digestA));
    QCOMPARE(other.fingerprintFor(QStringLiteral("ftp.example.org"), 990), std::optional(digestB));
    QCOMPARE(other.fingerprintFor(QStringLiteral("::1"), 21), std::optional(digestB));
    QCOMPARE(other.fingerprintFor(QStringLiteral("ftp.example.org"), 2121), std::optional<QByteArray>());
    // Only the whole name matches; a parent domain gives nothing.
    QCOMPARE(other.fingerprintFor(QStringLiteral("example.org"), 21), std::optional<QByteArray>());

    // A new certificate for a server replaces the old one and leaves the others.
    store.remember(QStringLiteral("ftp.example.org"), 21, digestB);
    // other was made before this write and still sees it, so lookups reflect writes made through
    // another store on the same file.
    QCOMPARE(other.fingerprintFor(QStringLiteral("ftp.example.org"), 21), std::optional(digestB));
    QCOMPARE(other.fingerprintFor(QStringLiteral("ftp.example.org"), 990), std::optional(digestB));
    // Three entries remain, one line each: ftp.example.org on 21 and 990, and "::1" on 21.
    QCOMPARE(readFileBytes(file()).count('\n'), 3);

    // A host containing a blank or a line break would add fields or lines to the file's format, so
    // remember refuses it with FileError. The second host even carries a complete line of its own.
    QVERIFY_THROWS_EXCEPTION(FileError, store.remember(QStringLiteral("two words"), 21, digestA));
    QVERIFY_THROWS_EXCEPTION(FileError, store.remember(QStringLiteral("host\nx 21 ") + pairsA, 21, digestA));
}

void TrustStoreTest::keepsTheFileToItsOwner() {
    // With umask 0, any narrowing of the modes comes from the store and not from the process mask;
    // the old mask is restored right after.
    const mode_t oldMask = ::umask(0);
    TrustStore(file()).remember(QStringLiteral("h"), 21, digestA);
    ::umask(oldMask);
    QCOMPARE(modeOf(file()), mode_t(0600));
    QCOMPARE(modeOf(folder()), mode_t(0700));
    // Hidden files are listed too, so the check proves that nothing besides the one file is left
    // in the folder.
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"trusted-certificates"});
}

// change names what the body does to the file after it is first written; reason is a phrase the
// error message must contain.
void TrustStoreTest::refusesAFileOthersCouldChange_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file writable by the group") << "file 0620" << "other users can change it";
    QTest::newRow("file writable by everybody") << "file 0606" << "other users can change it";
    QTest::newRow("folder writable by everybody") << "folder 0777" << "other users can change it";
    QTest::newRow("file is a link") << "link" << "it is a symbolic link";
    QTest::newRow("file is a folder") << "folder-file" << "it is not a regular file";
    QTest::newRow("file of another user") << "chown" << "it belongs to another user";
    QTest::newRow("file too large") << "large" << "it is too large";
}

void TrustStoreTest::refusesAFileOthersCouldChange() {
    QFETCH(QString, change);
    QFETCH(QString, reason);
    TrustStore store(file());
    // This first write makes the folder and file with owner-only modes, so each row changes
    // exactly one thing.
    store.remember(QStringLiteral("h"), 21, digestA);
    const QByteArray path = QFile::encodeName(file());
    if (change == u"file 0620" || change == u"file 0606") {
        // mid(5) takes the octal digits after "file ", for example "0620", which are read in base
        // 8.
        QVERIFY(::chmod(path.constData(), change.mid(5).toUInt(nullptr, 8)) == 0);
    } else if (change == u"folder 0777") {
        QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0777) == 0);
    } else if (change == u"link") {
        // The real data is moved aside and a symbolic link to it takes the file's name.
        QVERIFY(QFile::rename(file(), file() + QStringLiteral(".real")));
        QVERIFY(QFile::link(file() + QStringLiteral(".real"), file()));
    } else if (change == u"folder-file") {
        // A folder now stands under the file's name.
        QVERIFY(QFile::remove(file()));
        QVERIFY(QDir().mkdir(file()));
    } else if (change == u"chown") {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        // Any uid other than root's would do; the file only has to stop belonging to the user
        // running the test.
        QVERIFY(::chown(path.constData(), 65534, 65534) == 0);
    } else if (change == u"large") {
        // 2 << 20 is 2097152 bytes, that is 2 MiB.
        writeFileBytes(file(), QByteArray(2 << 20, '#'));
    }

    // The lookup must throw; QFAIL is reached only if it returned.
    try {
        store.fingerprintFor(QStringLiteral("h"), 21);
        QFAIL("the file was used");
    } catch (const FileError& error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"is not used"), qPrintable(error.message()));
    }
    // Writing is refused too, so a refused file is never overwritten.
    QVERIFY_THROWS_EXCEPTION(FileError, store.remember(QStringLiteral("h"), 21, digestB));
}

void TrustStoreTest::skipsDamagedLines() {
    // This test writes the file itself, so it makes the folder first and limits it to the owner,
    // as the store requires.
    QVERIFY(QDir().mkpath(folder()));
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray pairs = pairsA.toLatin1();
    // From the top: a fingerprint with 31 pairs, port 0, port 70000 (above 65535), no fingerprint,
    // an empty line, the one good entry, and an extra field. Every line for h is damaged.
    writeFileBytes(file(), "h 21 " + pairs.chopped(3) + "\n" + "h 0 " + pairs + "\nh 70000 " + pairs +
                               "\nh 21\n\ngood.example 21 " + pairs + "\nh 21 " + pairs + " extra\n");
    // The file is limited to its owner so that it passes the store's checks.
    QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner));
    TrustStore store(file());
    // Damaged lines give no fingerprint for h and do not make the lookup fail.
    QCOMPARE(store.fingerprintFor(QStringLiteral("h"), 21), std::optional<QByteArray>());
    QCOMPARE(store.fingerprintFor(QStringLiteral("good.example"), 21), std::optional(digestA));

    store.remember(QStringLiteral("h"), 21, digestB);
    // Remembering rewrites the file: the good line is kept, the damaged lines are gone, and the
    // new entry comes last.
    QCOMPARE(readFileBytes(file()),
             "good.example 21 " + pairs + "\nh 21 " + formatFingerprint(digestB).toLatin1() + "\n");
}

QTEST_GUILESS_MAIN(TrustStoreTest)
#include "tst_TrustStore.moc"

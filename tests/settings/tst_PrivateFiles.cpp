/*
 * Tests ensurePrivateFolder, checkPrivatePath, and how protectPassword and unprotectPassword react
 * to a key that others could have changed. The helpers read a path's mode without following links
 * and set modes with chmod; Tamper names the change made to the key or its folder before it is
 * used. checkPrivatePath takes paths no group or other user can write and otherwise throws
 * FileError naming the path. ensurePrivateFolder makes missing folders with mode 0700. A refused
 * key makes both sealing and opening throw and leaves the key's bytes as they were.
 */
#include "settings/PasswordProtection.h"
#include "settings/PrivateFiles.h"
#include "util/Errors.h"

#include "SettingsPrinting.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat reports on a link itself rather than its target, and a failed call gives 07777, which no
// check expects.
mode_t permissionsOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 07777;
    return status.st_mode & 07777;
}

// Returns whether chmod succeeded, so every caller can wrap it in QVERIFY.
bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// What a test does to the key or its folder before the key is used.
enum class Tamper { none, keyGroupWritable, keyOthersWritable, folderGroupWritable, folderOthersWritable,
                    keyIsLink, keyOfOtherUser, folderOfOtherUser };

// The uid of nobody: a user that is surely not the one running the test.
constexpr uid_t kOtherUser = 65534;

} // namespace

// Registers Tamper with the meta-type system so that it can be a QTest data column.
Q_DECLARE_METATYPE(Tamper)

class TestPrivateFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void madeFoldersAreOwnerOnly_data();
    void madeFoldersAreOwnerOnly();
    void checkedPaths_data();
    void checkedPaths();
    void keyThatOthersCouldChangeIsRefused_data();
    void keyThatOthersCouldChangeIsRefused();
    void cleanupTestCase();
};

void TestPrivateFiles::initTestCase() {
    // Test mode keeps the key file out of the user's real configuration.
    QStandardPaths::setTestModeEnabled(true);
}

void TestPrivateFiles::init() {
    // Every test starts with no key and no key folder, so protectPassword makes both afresh.
    QDir(QFileInfo(passwordKeyFileName()).path()).removeRecursively();
}

void TestPrivateFiles::madeFoldersAreOwnerOnly_data() {
    QTest::addColumn<int>("umask");
    QTest::newRow("usual mask") << 022;
    QTest::newRow("nothing masked") << 0;
    QTest::newRow("owner's write masked") << 0277;
}

// Every folder the call makes is 0700 whatever the mask; a folder that was there keeps its rights.
void TestPrivateFiles::madeFoldersAreOwnerOnly() {
    QFETCH(int, umask);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString existing = root.filePath(QStringLiteral("existing"));
    QVERIFY(QDir().mkdir(existing));
    // The folder that exists before the call is set to 0755 to show the call leaves its mode
    // alone.
    QVERIFY(setMode(existing, 0755));
    // The three levels a, b and c below it are missing, and the call must make each of them.
    const QString deep = existing + QStringLiteral("/a/b/c");
    // The mask is changed only around the call, so every row runs under its own mask and later
    // tests under the old one.
    const mode_t previous = ::umask(mode_t(umask));
    ensurePrivateFolder(deep);
    ::umask(previous);
    // Each level made is checked, not only the deepest.
    for (const QString& made : QStringList{existing + QStringLiteral("/a"), existing + QStringLiteral("/a/b"), deep})
        QCOMPARE(permissionsOf(made), mode_t(0700));
    QCOMPARE(permissionsOf(existing), mode_t(0755));
    // A second call on the same folder is harmless.
    ensurePrivateFolder(deep);
}

// Each row sets a file or folder to a mode and says whether checkPrivatePath takes it. A group or
// other write bit refuses the path; read bits do not. 0620 carries the group write bit 020 and is
// refused, 0644 is taken, and 01777 is refused for its other-write bit despite the sticky bit.
void TestPrivateFiles::checkedPaths_data() {
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("file 0600") << false << 0600 << true;
    QTest::newRow("file 0644") << false << 0644 << true;
    QTest::newRow("file 0400") << false << 0400 << true;
    QTest::newRow("file 0620") << false << 0620 << false;
    QTest::newRow("file 0602") << false << 0602 << false;
    QTest::newRow("file 0666") << false << 0666 << false;
    QTest::newRow("folder 0700") << true << 0700 << true;
    QTest::newRow("folder 0755") << true << 0755 << true;
    QTest::newRow("folder 0770") << true << 0770 << false;
    QTest::newRow("folder 0703") << true << 0703 << false;
    QTest::newRow("folder 1777") << true << 01777 << false;
}

void TestPrivateFiles::checkedPaths() {
    QFETCH(bool, isFolder);
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("secret"));
    if (isFolder)
        QVERIFY(QDir().mkdir(path));
    else
        writeFileBytes(path, "x");
    QVERIFY(setMode(path, mode_t(mode)));
    if (accepted) {
        checkPrivatePath(path);
    } else {
        try {
            checkPrivatePath(path);
            // Reached only when no exception was thrown.
            QFAIL("a path others can write was accepted");
        } catch (const FileError& error) {
            // The message must name the path and mention other users.
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QStringLiteral("other users")), qPrintable(error.message()));
        }
    }
    // Puts the path back to 0700 before root goes out of scope and removes it.
    QVERIFY(setMode(path, 0700));
}

// Only the untouched key stays usable.
void TestPrivateFiles::keyThatOthersCouldChangeIsRefused_data() {
    QTest::addColumn<Tamper>("tamper");
    QTest::addColumn<bool>("keyStaysUsable");
    QTest::newRow("untouched") << Tamper::none << true;
    QTest::newRow("key writable by the group") << Tamper::keyGroupWritable << false;
    QTest::newRow("key writable by others") << Tamper::keyOthersWritable << false;
    QTest::newRow("folder writable by the group") << Tamper::folderGroupWritable << false;
    QTest::newRow("folder writable by others") << Tamper::folderOthersWritable << false;
    QTest::newRow("key is a link") << Tamper::keyIsLink << false;
    QTest::newRow("key of another user") << Tamper::keyOfOtherUser << false;
    QTest::newRow("folder of another user") << Tamper::folderOfOtherUser << false;
}

// A key someone else could have written is used neither to seal nor to open, and is left as it is.
void TestPrivateFiles::keyThatOthersCouldChangeIsRefused() {
    QFETCH(Tamper, tamper);
    QFETCH(bool, keyStaysUsable);
    // Sealing first makes the key and its folder.
    const QString stored = protectPassword(SealedSecret(QStringLiteral("s3cret")));
    const QString keyFile = passwordKeyFileName();
    const QString folder = QFileInfo(keyFile).path();
    // The folder the call made is 0700, and the folder rows then loosen it.
    QCOMPARE(permissionsOf(folder), mode_t(0700));
    // The key's bytes are kept to show afterwards that the refusal did not rewrite the key.
    const QByteArray key = readFileBytes(keyFile);
    switch (tamper) {
    case Tamper::none:
        break;
    case Tamper::keyGroupWritable:
        QVERIFY(setMode(keyFile, 0620));
        break;
    case Tamper::keyOthersWritable:
        QVERIFY(setMode(keyFile, 0602));
        break;
    case Tamper::folderGroupWritable:
        QVERIFY(setMode(folder, 0770));
        break;
    case Tamper::folderOthersWritable:
        QVERIFY(setMode(folder, 0703));
        break;
    case Tamper::keyIsLink: {
        // The key is moved aside and a symbolic link to it is put in its place. The bytes reached
        // are the same, so only the link itself can cause the refusal.
        const QString target = folder + QStringLiteral("/elsewhere.key");
        QVERIFY(QFile::rename(keyFile, target));
        QVERIFY(QFile::link(target, keyFile));
        break;
    }
    case Tamper::keyOfOtherUser:
    case Tamper::folderOfOtherUser: {
        // Giving a file to another user needs root, so without it these two rows are skipped.
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        const QString path = tamper == Tamper::keyOfOtherUser ? keyFile : folder;
        QVERIFY(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0);
        break;
    }
    }
    // An untouched key opens the old value and also seals and opens a new one.
    if (keyStaysUsable) {
        QCOMPARE(openedText(unprotectPassword(stored)), QStringLiteral("s3cret"));
        QCOMPARE(openedText(unprotectPassword(protectPassword(SealedSecret(QStringLiteral("again"))))),
                 QStringLiteral("again"));
        return;
    }
    // Both directions throw FileError, whereas a key that is merely different opens as empty text.
    QVERIFY_THROWS_EXCEPTION(FileError, openedText(unprotectPassword(stored)));
    QVERIFY_THROWS_EXCEPTION(FileError, protectPassword(SealedSecret(QStringLiteral("again"))));
    // For every row except the link, the key file keeps exactly the bytes read before tampering.
    if (tamper != Tamper::keyIsLink)
        QCOMPARE(readFileBytes(keyFile), key);
}

void TestPrivateFiles::cleanupTestCase() {
    // Removes the key folder left by the last test.
    QDir(QFileInfo(passwordKeyFileName()).path()).removeRecursively();
}

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_PrivateFiles.moc"

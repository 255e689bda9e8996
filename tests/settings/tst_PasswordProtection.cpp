/*
 * Tests protectPassword and unprotectPassword, which turn a SealedSecret into stored text that
 * starts with passwordProtectionMarker, and back again, using the key file at passwordKeyFileName.
 * QStandardPaths test mode keeps that key out of the user's real configuration, and init deletes
 * its folder so that every test starts without a key. Values without the exact marker come back
 * unchanged, while marked values that cannot be opened come back empty. A key path that cannot
 * hold a key makes protectPassword throw FileError instead of storing anything.
 */
#include "settings/PasswordProtection.h"
#include "util/Errors.h"

#include "SettingsPrinting.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <sys/stat.h>

namespace {

// Builds a stored value by hand from the marker and the Base64 of any bytes. This feeds
// unprotectPassword marked data that protectPassword never sealed.
QString markedValue(const QByteArray& bytes) {
    return passwordProtectionMarker.toString() + QString::fromLatin1(bytes.toBase64());
}

// Returns the permission bits, including setuid, setgid and sticky. On a failed stat it returns
// 07777, which no check here expects, so a missing file fails the comparison.
mode_t permissionsOf(const QString& fileName) {
    struct stat status {};
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0)
        return 07777;
    return status.st_mode & 07777;
}

} // namespace

class TestPasswordProtection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void everyValueHasItsOwnNonce();
    void keyIsMadeOnceAndKept();
    void plainValueStaysPlain_data();
    void plainValueStaysPlain();
    void damagedValueGivesEmpty_data();
    void damagedValueGivesEmpty();
    void tamperedValueGivesEmpty();
    void keyFileIsOwnerOnlyWhateverTheUmask_data();
    void keyFileIsOwnerOnlyWhateverTheUmask();
    void otherKeyGivesEmpty();
    void missingKeyGivesEmptyAndMakesNoKey();
    void damagedKeyFileIsReplaced();
    void unusableKeyRefusesToProtect();
    void cleanupTestCase();
};

void TestPasswordProtection::initTestCase() {
    // Test mode points QStandardPaths at test-only locations, so the key file made and deleted
    // here is never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // Stops the run if no key location can be found at all.
    QVERIFY(!passwordKeyFileName().isEmpty());
}

void TestPasswordProtection::init() {
    // Every test starts without a key and without the config folder.
    QDir(QFileInfo(passwordKeyFileName()).path()).removeRecursively();
}

// The rows cover empty text, non-ASCII text, characters that could act as separators in a settings
// line, 255 characters, and text that already begins like a marked value.
void TestPasswordProtection::roundTrip_data() {
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << "";
    QTest::newRow("ascii") << "s3cret";
    QTest::newRow("non-ascii") << QStringLiteral("pässwörd ✓ 🔑");
    QTest::newRow("separators and spaces") << " a=b|c;d\\e ";
    QTest::newRow("255 bytes") << QString(255, u'x');
    // Text that looks like a stored value must still be sealed as plain text, not taken as already
    // sealed.
    QTest::newRow("looks marked") << "{sodium}AAAA";
}

void TestPasswordProtection::roundTrip() {
    QFETCH(QString, plain);
    const QString stored = protectPassword(SealedSecret(plain));
    QVERIFY(stored.startsWith(passwordProtectionMarker));
    // The empty row is skipped because every string contains the empty string.
    if (!plain.isEmpty())
        QVERIFY(!stored.contains(plain));
    QCOMPARE(openedText(unprotectPassword(stored)), plain);
}

// Sealing the same text twice must give two different stored values, so equal passwords cannot be
// spotted by comparing stored lines, and both must still open.
void TestPasswordProtection::everyValueHasItsOwnNonce() {
    const QString first = protectPassword(SealedSecret(QStringLiteral("same")));
    const QString second = protectPassword(SealedSecret(QStringLiteral("same")));
    QVERIFY(first != second);
    QCOMPARE(openedText(unprotectPassword(first)), QStringLiteral("same"));
    QCOMPARE(openedText(unprotectPassword(second)), QStringLiteral("same"));
}

// The key file keeps the same bytes across two seals, and values sealed before and after both
// open: the key is made once and then reused.
void TestPasswordProtection::keyIsMadeOnceAndKept() {
    const QString early = protectPassword(SealedSecret(QStringLiteral("early")));
    const QByteArray key = readFileBytes(passwordKeyFileName());
    const QString late = protectPassword(SealedSecret(QStringLiteral("late")));
    QCOMPARE(readFileBytes(passwordKeyFileName()), key);
    QCOMPARE(openedText(unprotectPassword(early)), QStringLiteral("early"));
    QCOMPARE(openedText(unprotectPassword(late)), QStringLiteral("late"));
}

void TestPasswordProtection::plainValueStaysPlain_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << "s3cret";
    QTest::newRow("empty") << "";
    // Only the exact marker at the very start counts. A cut marker, a marker in other case, or one
    // after a space leaves the value as plain text.
    QTest::newRow("marker cut short") << "{sodium";
    QTest::newRow("marker in other case") << "{SODIUM}c2VjcmV0";
    QTest::newRow("marker not at the start") << " {sodium}c2VjcmV0";
}

void TestPasswordProtection::plainValueStaysPlain() {
    QFETCH(QString, stored);
    QCOMPARE(openedText(unprotectPassword(stored)), stored);
}

// Each row carries the marker but nothing it can open: no content, text that is not Base64, 30
// bytes, and 64 bytes never sealed with this key.
void TestPasswordProtection::damagedValueGivesEmpty_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("marker alone") << passwordProtectionMarker.toString();
    QTest::newRow("not base64") << passwordProtectionMarker.toString() + "not base64!";
    QTest::newRow("shorter than nonce and tag") << markedValue(QByteArray(30, 'a'));
    QTest::newRow("random bytes") << markedValue(QByteArray(64, 'z'));
}

void TestPasswordProtection::damagedValueGivesEmpty() {
    QFETCH(QString, stored);
    protectPassword(
        SealedSecret(QStringLiteral("makes the key"))); // a key exists, the value still cannot be opened
    QCOMPARE(openedText(unprotectPassword(stored)), QString());
}

void TestPasswordProtection::tamperedValueGivesEmpty() {
    const QString stored = protectPassword(SealedSecret(QStringLiteral("s3cret")));
    // mid drops the marker, and what remains is the Base64 of the sealed bytes.
    QByteArray sealed = QByteArray::fromBase64(stored.mid(passwordProtectionMarker.size()).toLatin1());
    // Flipping the lowest bit of the last byte must make the value fail to open rather than open
    // as some other text.
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 0x01);
    QCOMPARE(openedText(unprotectPassword(markedValue(sealed))), QString());
}

void TestPasswordProtection::keyFileIsOwnerOnlyWhateverTheUmask_data() {
    QTest::addColumn<int>("umask");
    QTest::newRow("nothing masked") << 0;
    // 0277 masks the owner's write bit and every group and other bit.
    QTest::newRow("owner's write masked") << 0277;
}

void TestPasswordProtection::keyFileIsOwnerOnlyWhateverTheUmask() {
    QFETCH(int, umask);
    // The folder is made first: under the second mask the test could not make one it can write into.
    QVERIFY(QDir().mkpath(QFileInfo(passwordKeyFileName()).path()));
    // The process mask is changed only around the call and restored right after, so the checks and
    // later tests run under the old mask.
    const mode_t previous = ::umask(mode_t(umask));
    const QString stored = protectPassword(SealedSecret(QStringLiteral("s3cret")));
    ::umask(previous);
    const QString keyFile = passwordKeyFileName();
    QVERIFY(QFileInfo(keyFile).isFile());
    // A plain create with mode 0666 would leave 0666 under mask 0 and 0400 under mask 0277.
    // Getting 0600 in both rows shows the key's mode does not follow the mask.
    QCOMPARE(permissionsOf(keyFile), mode_t(0600));
    QCOMPARE(QFileInfo(keyFile).size(), qint64(32));
    // Nothing else is left beside the key.
    QCOMPARE(QDir(QFileInfo(keyFile).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(openedText(unprotectPassword(stored)), QStringLiteral("s3cret"));
}

// Changing one byte leaves a key of the right size that is simply different. The old value then
// opens as empty, not as an error.
void TestPasswordProtection::otherKeyGivesEmpty() {
    const QString stored = protectPassword(SealedSecret(QStringLiteral("s3cret")));
    QByteArray otherKey = readFileBytes(passwordKeyFileName());
    otherKey[0] = char(otherKey.at(0) ^ 0x55);
    writeFileBytes(passwordKeyFileName(), otherKey);
    QCOMPARE(openedText(unprotectPassword(stored)), QString());
}

void TestPasswordProtection::missingKeyGivesEmptyAndMakesNoKey() {
    const QString stored = protectPassword(SealedSecret(QStringLiteral("s3cret")));
    QVERIFY(QFile::remove(passwordKeyFileName()));
    // With the key file removed, opening gives empty text and must not create a new key. Only
    // protectPassword makes one.
    QCOMPARE(openedText(unprotectPassword(stored)), QString());
    QVERIFY(!QFileInfo::exists(passwordKeyFileName()));
}

void TestPasswordProtection::damagedKeyFileIsReplaced() {
    const QString stored = protectPassword(SealedSecret(QStringLiteral("s3cret")));
    // Keeps 31 of the 32 bytes, giving a key of the wrong size.
    writeFileBytes(passwordKeyFileName(), readFileBytes(passwordKeyFileName()).left(31));
    // A key of the wrong size is not used, not even its first bytes.
    QCOMPARE(openedText(unprotectPassword(stored)), QString());

    // The next seal replaces the short file with a new 32-byte key at 0600, and the value sealed
    // with it opens.
    const QString fresh = protectPassword(SealedSecret(QStringLiteral("fresh")));
    QCOMPARE(QFileInfo(passwordKeyFileName()).size(), qint64(32));
    QCOMPARE(permissionsOf(passwordKeyFileName()), mode_t(0600));
    QCOMPARE(openedText(unprotectPassword(fresh)), QStringLiteral("fresh"));
}

void TestPasswordProtection::unusableKeyRefusesToProtect() {
    // Something that is no key file stands where the key belongs: the password must not be stored
    // in any weaker form.
    QVERIFY(QDir().mkpath(passwordKeyFileName()));
    QVERIFY_THROWS_EXCEPTION(FileError, protectPassword(SealedSecret(QStringLiteral("s3cret"))));
    // The refusal leaves the folder where it was.
    QVERIFY(QFileInfo(passwordKeyFileName()).isDir());
    // Opening with no usable key gives empty text and does not throw, unlike sealing.
    QCOMPARE(openedText(unprotectPassword(markedValue(QByteArray(64, 'z')))), QString());
}

void TestPasswordProtection::cleanupTestCase() {
    // Removes the key folder so that no key made by these tests stays in the test-mode location.
    QDir(QFileInfo(passwordKeyFileName()).path()).removeRecursively();
}

QTEST_GUILESS_MAIN(TestPasswordProtection)
#include "tst_PasswordProtection.moc"

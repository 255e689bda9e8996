/*
 * Tests setDefaultSettings, loadSettings and saveSettings on a params.txt in a fresh temporary
 * folder for each test. Reading starts from the settings passed in and changes only the fields
 * whose keys appear, matching keys in any case and taking the first line of each key. Notes go to
 * an optional list. Saving writes every key in a fixed order with CRLF line ends, sealing the
 * password with the password protection key. The key lives in the QStandardPaths test location,
 * and cleanupTestCase deletes it after the last test.
 */
#include "settings/PasswordProtection.h"
#include "settings/SettingsFile.h"
#include "util/Errors.h"

#include "SettingsPrinting.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// Base folder given to setDefaultSettings; the expected default lines of the save test start with
// it.
const QString base = QStringLiteral("/opt/kestrune/");

// Defaults over base: lfolder is base itself, lFldTemp is base plus temp/, and lFldBck is base
// plus Bck/, as the expected default lines show.
AppSettings defaults() {
    AppSettings settings;
    setDefaultSettings(settings, base);
    return settings;
}

// The settings a file is read over. The port and the two flags differ from their defaults so that a
// value read as -1, false or true is told apart from a line that was not read at all.
AppSettings before() {
    AppSettings settings = defaults();
    settings.FTPParams.Port = 2121;
    settings.lSucesfullFTPConnect = true;
    settings.lExcludeBelow = false;
    return settings;
}

// before() with the given change applied, for rows that expect only a few fields to move.
AppSettings beforeWith(const std::function<void(AppSettings&)>& change) {
    AppSettings settings = before();
    change(settings);
    return settings;
}

// Puts a byte-order mark in front of the encoded text, for the rows in which the reader must
// detect UTF-8 or UTF-16 by it.
QByteArray encoded(const QString& text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// Every field away from its default: a non-ASCII backup folder, a password with = and a space, an
// exclusion list with ; and a backslash, and SFTP with a key file. A save and load then show that
// each value survives.
AppSettings filledSettings() {
    AppSettings settings;
    settings.lfolder = QStringLiteral("/home/me/site/");
    settings.lFldTemp = QStringLiteral("/home/me/tmp/");
    settings.lFldBck = QStringLiteral("/home/me/zálohy/");
    settings.lSucesfullFTPConnect = true;
    settings.FTPParams.Host = QStringLiteral("ftp.example.org");
    settings.FTPParams.Port = 2121;
    settings.FTPParams.Username = QStringLiteral("webmaster");
    settings.FTPParams.Password = SealedSecret(QStringLiteral("pä=ss word"));
    settings.FTPParams.RemoteFolder = QStringLiteral("/www/htdocs");
    settings.lExcludedFolders = QStringLiteral(";cache\\;img/old;");
    settings.lLanguage = QStringLiteral("SK");
    settings.lExcludeBelow = false;
    settings.FTPParams.Encryption = FtpEncryption::implicitTls;
    settings.FTPParams.Passive = false;
    settings.lSafeUpload = false;
    settings.FTPConnections = 7;
    settings.FTPParams.Protocol = RemoteProtocol::sftp;
    settings.FTPParams.KeyFile = QStringLiteral("/home/me/.ssh/id_ed25519");
    settings.lDeleteRemote = true;
    return settings;
}

// The pattern needs CRLF on both sides, so it matches only a password line that is neither the
// file's first nor its last.
QString passwordValueOf(const QByteArray& fileBytes) {
    const QRegularExpression line(QStringLiteral("\r\nFTP_Password=([^\r\n]*)\r\n"));
    return line.match(QString::fromUtf8(fileBytes)).captured(1);
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readingRules_data();
    void readingRules();
    void missingFileChangesNothing();
    void unreadableFileRaises();

    void saveWritesElevenLinesInOrderThenTheLaterKeys_data();
    void saveWritesElevenLinesInOrderThenTheLaterKeys();
    void olderFileKeepsExcludingWholeTrees();
    void refusedKeyLeavesPasswordEmptyAndNoted();
    void encryptionAndDataMode_data();
    void encryptionAndDataMode();
    void safeUploadKey_data();
    void safeUploadKey();
    void deleteRemoteKey_data();
    void deleteRemoteKey();
    void connectionsKey_data();
    void connectionsKey();
    void protocolKey_data();
    void protocolKey();
    void keyPassphraseIsStoredSealed();
    void fileOfEarlierVersionsKeepsEveryLine();
    void saveAndLoadGiveTheSameSettings();
    void unknownKeysAreGoneAfterLoadAndSave();
    void unwritableFileRaises();

    void plainPasswordIsStoredProtectedAtNextSave();
    void passwordFromAnotherKeyLoadsEmpty();

private:
    // params.txt inside this test's temporary folder.
    QString fileName() const { return dir->filePath(QStringLiteral("params.txt")); }
    // Replaced in init, which deletes the previous test's folder along with its files.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSettingsFile::initTestCase() {
    // Test mode keeps the password key, which every save creates, out of the user's real
    // configuration.
    QStandardPaths::setTestModeEnabled(true);
}

void TestSettingsFile::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSettingsFile::cleanupTestCase() {
    QDir(QFileInfo(passwordKeyFileName()).path()).removeRecursively();
}

// Each row is the file content and the settings expected after reading it over before(). Rows that
// change nothing expect before() itself.
void TestSettingsFile::readingRules_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<AppSettings>("expected");

    // 300 characters, more than the 255 bytes kept for host, user name and password.
    const QString host300(300, u'h');
    const QString e = QStringLiteral("é"); // two bytes in UTF-8

    QTest::newRow("empty file") << QByteArray() << before();
    // Keys match in any case, so ftp_host sets the host and LFOLDER the local folder.
    QTest::newRow("key in lower case")
        << QByteArray("ftp_host=ftp.example.org\r\n")
        << beforeWith([](AppSettings& s) { s.FTPParams.Host = "ftp.example.org"; });
    QTest::newRow("key in upper case") << QByteArray("LFOLDER=/srv/site/\r\n")
                                       << beforeWith([](AppSettings& s) { s.lfolder = "/srv/site/"; });
    // The key is the exact text before the first =, so a space there makes an unknown key.
    QTest::newRow("space before = matches nothing")
        << QByteArray("FTP_Host =ftp.example.org\r\n") << before();
    // A key must match as a whole word, not as the start of a longer key.
    QTest::newRow("longer key with the same start")
        << QByteArray("FTP_Hostname=x\r\nlLanguageCode=SK\r\nFTP_Port2=21\r\n") << before();
    // A line without = sets nothing, even when it is a known key.
    QTest::newRow("key alone without =") << QByteArray("FTP_Host\r\nlLanguage\r\n") << before();
    // Of three port lines in different cases, the first one wins: 21, not 2122 or 2123.
    QTest::newRow("first line wins") << QByteArray("FTP_Port=21\r\nftp_port=2122\r\nFTP_Port=2123\r\n")
                                     << beforeWith([](AppSettings& s) { s.FTPParams.Port = 21; });
    // Only the first = splits the line; any later = belongs to the value.
    QTest::newRow("value keeps its =")
        << QByteArray("lfolder=/srv/a=b/\r\n") << beforeWith([](AppSettings& s) { s.lfolder = "/srv/a=b/"; });
    // The spaces around a value are kept.
    QTest::newRow("value not trimmed")
        << QByteArray("lFldBck= /b/ \r\n") << beforeWith([](AppSettings& s) { s.lFldBck = " /b/ "; });
    QTest::newRow("language code of three letters")
        << QByteArray("lLanguage=ABC\r\n") << beforeWith([](AppSettings& s) { s.lLanguage = "ABC"; });
    // A code goes into a file name: what is not two or three letters A to Z is English.
    QTest::newRow("language code with spaces") << QByteArray("lLanguage= SK \r\n") << before();
    QTest::newRow("language code that is a path") << QByteArray("lLanguage=x/../../notes\r\n") << before();
    QTest::newRow("language code in lower case") << QByteArray("lLanguage=sk\r\n") << before();
    QTest::newRow("language code of one letter") << QByteArray("lLanguage=S\r\n") << before();
    QTest::newRow("language code of four letters") << QByteArray("lLanguage=ABCD\r\n") << before();
    QTest::newRow("language code with a digit") << QByteArray("lLanguage=S1\r\n") << before();
    // Š is not one of A to Z, so the code is refused.
    QTest::newRow("language code with an accented letter")
        << QStringLiteral("lLanguage=ŠK\r\n").toUtf8() << before();
    // An empty code is no language stored; the first start then chooses one by the locale.
    QTest::newRow("language code empty")
        << QByteArray("lLanguage=\r\n") << beforeWith([](AppSettings& s) { s.lLanguage.clear(); });
    // before() holds false. A 0 leaves it false, while 1 and even yes make it true.
    QTest::newRow("exclusion below off") << QByteArray("lExcludeBelow=0\r\n") << before();
    QTest::newRow("exclusion below on")
        << QByteArray("lExcludeBelow=1\r\n") << beforeWith([](AppSettings& s) { s.lExcludeBelow = true; });
    QTest::newRow("exclusion below of another value")
        << QByteArray("lExcludeBelow=yes\r\n") << beforeWith([](AppSettings& s) { s.lExcludeBelow = true; });
    // Keys may come in any order; a later key placed before an original one is still read.
    QTest::newRow("exclusion below before the original keys")
        << QByteArray("lExcludeBelow=1\r\nlfolder=/l/\r\n") << beforeWith([](AppSettings& s) {
               s.lExcludeBelow = true;
               s.lfolder = "/l/";
           });
    // An empty value clears the field; it does not leave the old value.
    QTest::newRow("empty value") << QByteArray("FTP_Host=\r\n")
                                 << beforeWith([](AppSettings& s) { s.FTPParams.Host.clear(); });

    // A port that is not a whole number fitting a 32-bit int becomes -1: letters, empty, 21.5, and
    // 2147483648, which is 2^31 and one past the largest int.
    QTest::newRow("port of letters") << QByteArray("FTP_Port=abc\r\n")
                                     << beforeWith([](AppSettings& s) { s.FTPParams.Port = -1; });
    QTest::newRow("port empty") << QByteArray("FTP_Port=\r\n")
                                << beforeWith([](AppSettings& s) { s.FTPParams.Port = -1; });
    QTest::newRow("port with a fraction")
        << QByteArray("FTP_Port=21.5\r\n") << beforeWith([](AppSettings& s) { s.FTPParams.Port = -1; });
    QTest::newRow("port past 32 bits")
        << QByteArray("FTP_Port=2147483648\r\n") << beforeWith([](AppSettings& s) { s.FTPParams.Port = -1; });
    // Negative and zero ports are kept as written.
    QTest::newRow("port negative") << QByteArray("FTP_Port=-7\r\n")
                                   << beforeWith([](AppSettings& s) { s.FTPParams.Port = -7; });
    QTest::newRow("port zero") << QByteArray("FTP_Port=0\r\n")
                               << beforeWith([](AppSettings& s) { s.FTPParams.Port = 0; });

    // Neither true nor 1 followed by a space reads as 1 here: both turn the true of before() to
    // false.
    QTest::newRow("connected given as true")
        << QByteArray("lSucesfullFTPConnect=true\r\n")
        << beforeWith([](AppSettings& s) { s.lSucesfullFTPConnect = false; });
    QTest::newRow("connected given as 1 and a space")
        << QByteArray("lSucesfullFTPConnect=1 \r\n")
        << beforeWith([](AppSettings& s) { s.lSucesfullFTPConnect = false; });

    // Host, user name and password are cut to 255 bytes of UTF-8, so 300 ASCII letters keep 255 of
    // them.
    QTest::newRow("host of 300 characters")
        << ("FTP_Host=" + host300.toUtf8() + "\r\n")
        << beforeWith([&](AppSettings& s) { s.FTPParams.Host = host300.left(255); });
    // 254 letters a and one é of 2 bytes make 256 bytes. The é would cross byte 255, so it is
    // dropped whole and 254 characters remain.
    QTest::newRow("multi-byte character across the 255th byte")
        << ("FTP_Host=" + QString(254, u'a').toUtf8() + e.toUtf8() + "\r\n")
        << beforeWith([](AppSettings& s) { s.FTPParams.Host = QString(254, u'a'); });
    // 128 é make 256 bytes. Cutting at 255 keeps 127 whole characters, or 254 bytes, so the remote
    // folder is cut as well.
    QTest::newRow("multi-byte characters only")
        << ("FTP_RemoteFolder=" + e.repeated(128).toUtf8() + "\r\n")
        << beforeWith([&](AppSettings& s) { s.FTPParams.RemoteFolder = e.repeated(127); });
    QTest::newRow("user name and plain password cut")
        << ("FTP_Username=" + host300.toUtf8() + "\r\nFTP_Password=" + host300.toUtf8() + "\r\n")
        << beforeWith([&](AppSettings& s) {
               s.FTPParams.Username = host300.left(255);
               s.FTPParams.Password = SealedSecret(host300.left(255));
           });
    // A plain password is cut by the same byte rule, never leaving half a character.
    QTest::newRow("plain password cut before a multi-byte character across the 255th byte")
        << ("FTP_Password=" + QString(254, u'a').toUtf8() + e.toUtf8() + "\r\n")
        << beforeWith([](AppSettings& s) { s.FTPParams.Password = SealedSecret(QString(254, u'a')); });
    // The local folder and the exclusion list keep their full length.
    QTest::newRow("folders and lists are not cut")
        << ("lfolder=" + host300.toUtf8() + "\r\nlExcludedFolders=" + host300.toUtf8() + "\r\n")
        << beforeWith([&](AppSettings& s) {
               s.lfolder = host300;
               s.lExcludedFolders = host300;
           });

    // Two lines with non-ASCII characters. Every encoding and line-ending row below must read them
    // back as twoLinesRead.
    const QString twoLines = QStringLiteral("lfolder=/srv/dé/\r\nFTP_Host=hôst\r\n");
    const auto twoLinesRead = beforeWith([](AppSettings& s) {
        s.lfolder = QStringLiteral("/srv/dé/");
        s.FTPParams.Host = QStringLiteral("hôst");
    });
    // The row without a mark holds UTF-8 bytes.
    QTest::newRow("system encoding") << twoLines.toUtf8() << twoLinesRead;
    QTest::newRow("UTF-8 byte-order mark") << encoded(twoLines, QStringConverter::Utf8) << twoLinesRead;
    QTest::newRow("UTF-16LE byte-order mark") << encoded(twoLines, QStringConverter::Utf16LE) << twoLinesRead;
    QTest::newRow("UTF-16BE byte-order mark") << encoded(twoLines, QStringConverter::Utf16BE) << twoLinesRead;
    // A lone CR, a lone LF, or no line end after the last line splits the lines just as CRLF does.
    QTest::newRow("CR line endings") << twoLines.toUtf8().replace("\r\n", "\r") << twoLinesRead;
    QTest::newRow("LF line endings") << twoLines.toUtf8().replace("\r\n", "\n") << twoLinesRead;
    QTest::newRow("no line ending at the end") << twoLines.toUtf8().chopped(2) << twoLinesRead;

    // A comment, an empty line, a line starting with = and an unknown key are passed over, while
    // every known key around them is read.
    QTest::newRow("every key among lines of no key")
        << QByteArray("# written by hand\r\nlfolder=/l/\r\n=orphan\r\nlFldTemp=/t/\r\nlFldBck=/b/\r\n"
                      "\r\nlSucesfullFTPConnect=0\r\nFTP_Host=h\r\nFTP_Port=990\r\nFTP_Username=u\r\n"
                      "FTP_Password=p\r\nFTP_RemoteFolder=/r\r\nMyOwnKey=1\r\nlExcludedFolders=;x;\r\n"
                      "lLanguage=SK\r\n")
        << beforeWith([](AppSettings& s) {
               s.lfolder = "/l/";
               s.lFldTemp = "/t/";
               s.lFldBck = "/b/";
               // 0 turns the true of before() to false.
               s.lSucesfullFTPConnect = false;
               s.FTPParams = {"/r", "h", "u", SealedSecret(QStringLiteral("p")), 990};
               s.lExcludedFolders = ";x;";
               s.lLanguage = "SK";
           });
}

void TestSettingsFile::readingRules() {
    QFETCH(QByteArray, content);
    QFETCH(AppSettings, expected);
    writeFileBytes(fileName(), content);
    AppSettings settings = before();
    QStringList notes;
    // The call returns true for every row, since the file exists even when it is empty.
    QVERIFY(loadSettings(settings, fileName(), &notes));
    QCOMPARE(settings, expected);
    // A language code that was not taken is said once; nothing else gives a note.
    const bool languageRefused = content.contains("lLanguage=") && expected.lLanguage == u"EN";
    if (languageRefused) {
        // The quoted code is the text between the first = and the CR, spaces included: for
        // lLanguage= SK it is " SK ".
        const QString code = QString::fromUtf8(content).section(u'=', 1).section(u'\r', 0, 0);
        QCOMPARE(notes, QStringList{QStringLiteral("Language code \"%1\" is not valid, \"EN\" is used").arg(code)});
    } else {
        QCOMPARE(notes, QStringList());
    }
}

void TestSettingsFile::missingFileChangesNothing() {
    AppSettings settings = before();
    // With no file the call returns false, leaves the settings as they were and creates no file.
    QVERIFY(!loadSettings(settings, fileName()));
    QCOMPARE(settings, before());
    QVERIFY(!QFileInfo::exists(fileName()));
}

void TestSettingsFile::unreadableFileRaises() {
    // A folder where the file should be: it exists, but cannot be read as a file.
    QVERIFY(QDir().mkpath(fileName()));
    AppSettings settings = before();
    // The throw leaves the settings as they were before the call.
    QVERIFY_THROWS_EXCEPTION(FileError, loadSettings(settings, fileName()));
    QCOMPARE(settings, before());
}

// The rows give content, expected mode, passive flag and notes. Without the key the mode is
// explicitIfAvailable. The words explicit, explicit-if-available, implicit and plain are matched
// exactly in the value, while the key itself matches in any case.
void TestSettingsFile::encryptionAndDataMode_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("encryption");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<QStringList>("notes");
    const int ifAvailable = int(FtpEncryption::explicitIfAvailable);
    const int required = int(FtpEncryption::explicitTls);
    QTest::newRow("neither key: as every older file") << QByteArray("FTP_Host=h\r\n") << ifAvailable << true
                                                      << QStringList();
    QTest::newRow("explicit") << QByteArray("FTP_Encryption=explicit\r\n") << required << true << QStringList();
    QTest::newRow("explicit if available")
        << QByteArray("FTP_Encryption=explicit-if-available\r\n") << ifAvailable << true << QStringList();
    QTest::newRow("implicit") << QByteArray("FTP_Encryption=implicit\r\n") << int(FtpEncryption::implicitTls)
                              << true << QStringList();
    QTest::newRow("plain") << QByteArray("ftp_encryption=plain\r\n") << int(FtpEncryption::plain) << true
                           << QStringList();
    const auto unknown = [](const char* value) {
        return QStringList{QStringLiteral("Settings: unknown FTP_Encryption value \"%1\", explicit FTP over TLS is "
                                          "required")
                               .arg(QLatin1String(value))};
    };
    // Any other word, a known word in capitals, or an empty value gives explicitTls, with one note
    // quoting the value as written.
    QTest::newRow("unknown word") << QByteArray("FTP_Encryption=ssl\r\n") << required << true << unknown("ssl");
    QTest::newRow("known word in capitals")
        << QByteArray("FTP_Encryption=PLAIN\r\n") << required << true << unknown("PLAIN");
    QTest::newRow("empty value") << QByteArray("FTP_Encryption=\r\n") << required << true << unknown("");
    // A bogus second line changes nothing once the first line has set plain.
    QTest::newRow("first line wins") << QByteArray("FTP_Encryption=plain\r\nFTP_Encryption=bogus\r\n")
                                     << int(FtpEncryption::plain) << true << QStringList();
    // 0 gives active mode; 1 and even the word no give passive.
    QTest::newRow("active") << QByteArray("FTP_Passive=0\r\n") << ifAvailable << false << QStringList();
    QTest::newRow("passive") << QByteArray("FTP_Passive=1\r\n") << ifAvailable << true << QStringList();
    QTest::newRow("passive given as a word")
        << QByteArray("FTP_Passive=no\r\n") << ifAvailable << true << QStringList();
}

void TestSettingsFile::encryptionAndDataMode() {
    QFETCH(QByteArray, content);
    QFETCH(int, encryption);
    QFETCH(bool, passive);
    writeFileBytes(fileName(), content);
    // Read over defaults, whose mode is explicit-if-available and whose passive flag is on, as the
    // default save lines show.
    AppSettings settings = defaults();
    QStringList notes;
    QVERIFY(loadSettings(settings, fileName(), &notes));
    QCOMPARE(int(settings.FTPParams.Encryption), encryption);
    QCOMPARE(settings.FTPParams.Passive, passive);
    QTEST(notes, "notes");
}

// readOver is the protocol set before reading. A missing key keeps it (sftp stays sftp), while an
// unknown word resets it to ftp with a note.
void TestSettingsFile::protocolKey_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("readOver");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("notes");
    const int ftp = int(RemoteProtocol::ftp);
    const int sftp = int(RemoteProtocol::sftp);
    const auto unknown = [](const char* value) {
        return QStringList{QStringLiteral("Settings: unknown FTP_Protocol value \"%1\", FTP is used").arg(QLatin1String(value))};
    };
    QTest::newRow("missing keeps what was there") << QByteArray("FTP_Host=h\r\n") << sftp << sftp << QStringList();
    QTest::newRow("sftp") << QByteArray("FTP_Protocol=sftp\r\n") << ftp << sftp << QStringList();
    QTest::newRow("ftp") << QByteArray("ftp_protocol=ftp\r\n") << sftp << ftp << QStringList();
    QTest::newRow("unknown word is ftp") << QByteArray("FTP_Protocol=ssh\r\n") << sftp << ftp << unknown("ssh");
    // The value is matched exactly, so SFTP in capitals is unknown.
    QTest::newRow("capitals are unknown") << QByteArray("FTP_Protocol=SFTP\r\n") << sftp << ftp << unknown("SFTP");
}

void TestSettingsFile::protocolKey() {
    QFETCH(QByteArray, content);
    QFETCH(int, readOver);
    writeFileBytes(fileName(), content);
    AppSettings settings = defaults();
    settings.FTPParams.Protocol = RemoteProtocol(readOver);
    QStringList notes;
    QVERIFY(loadSettings(settings, fileName(), &notes));
    QTEST(int(settings.FTPParams.Protocol), "expected");
    QTEST(notes, "notes");
}

// The passphrase of a key file is a secret like the password: never in the file in the clear.
void TestSettingsFile::keyPassphraseIsStoredSealed() {
    AppSettings settings = filledSettings();
    settings.FTPParams.KeyPassphrase = SealedSecret(QStringLiteral("correct horse"));
    saveSettings(settings, fileName());
    const QByteArray bytes = readFileBytes(fileName());
    QVERIFY(!bytes.contains("correct horse"));
    // The passphrase goes on its own key line in the sealed form, after the marker.
    QVERIFY(bytes.contains("\r\nSFTP_KeyPassphrase={sodium}"));
    AppSettings loaded = defaults();
    QVERIFY(loadSettings(loaded, fileName()));
    // Loading gives back the whole filled settings, the passphrase included.
    QCOMPARE(loaded, settings);
}

void TestSettingsFile::safeUploadKey_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readOver");
    QTest::addColumn<bool>("expected");
    // Read over true and over false, so that a line that is not read cannot pass for one that is.
    QTest::newRow("off") << QByteArray("FTP_SafeUpload=0\r\n") << true << false;
    QTest::newRow("on") << QByteArray("FTP_SafeUpload=1\r\n") << false << true;
    // A word and an empty value both turn safe upload on; lDeleteRemote reads the same values the
    // other way.
    QTest::newRow("a word is on") << QByteArray("FTP_SafeUpload=no\r\n") << false << true;
    QTest::newRow("empty is on") << QByteArray("FTP_SafeUpload=\r\n") << false << true;
    QTest::newRow("key in other case") << QByteArray("ftp_safeupload=0\r\n") << true << false;
}

void TestSettingsFile::safeUploadKey() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readOver);
    // The host line in front shows the rest of the file is still read.
    writeFileBytes(fileName(), "FTP_Host=h\r\n" + content);
    AppSettings settings = defaults();
    settings.lSafeUpload = readOver;
    QVERIFY(loadSettings(settings, fileName()));
    QTEST(settings.lSafeUpload, "expected");
    QCOMPARE(settings.FTPParams.Host, QStringLiteral("h"));
}

void TestSettingsFile::deleteRemoteKey_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readOver");
    QTest::addColumn<bool>("expected");
    // Read over true and over false, so that a line that is not read cannot pass for one that is.
    QTest::newRow("on") << QByteArray("lDeleteRemote=1\r\n") << false << true;
    QTest::newRow("off") << QByteArray("lDeleteRemote=0\r\n") << true << false;
    // yes and an empty value give false here, the opposite of FTP_SafeUpload.
    QTest::newRow("a word is off") << QByteArray("lDeleteRemote=yes\r\n") << true << false;
    QTest::newRow("empty is off") << QByteArray("lDeleteRemote=\r\n") << true << false;
    QTest::newRow("key in other case") << QByteArray("ldeleteremote=1\r\n") << false << true;
}

// Nothing but a deliberate "1" has Upload All remove files from the server.
void TestSettingsFile::deleteRemoteKey() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readOver);
    writeFileBytes(fileName(), "FTP_Host=h\r\n" + content);
    AppSettings settings = defaults();
    settings.lDeleteRemote = readOver;
    QVERIFY(loadSettings(settings, fileName()));
    QTEST(settings.lDeleteRemote, "expected");
    QCOMPARE(settings.FTPParams.Host, QStringLiteral("h"));
}

// value is the raw text after =, expected is the count taken, and noted tells whether a note is
// due. Plain decimal digits giving 1 to 10 are taken, leading zeros included. A sign, a space,
// 2.0, 0x2 and the other rows fall back to 4 with a note.
void TestSettingsFile::connectionsKey_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("noted");
    QTest::newRow("lowest") << QByteArray("1") << 1 << false;
    QTest::newRow("highest") << QByteArray("10") << 10 << false;
    QTest::newRow("in between") << QByteArray("7") << 7 << false;
    QTest::newRow("leading zero") << QByteArray("02") << 2 << false;
    QTest::newRow("empty") << QByteArray("") << 4 << true;
    QTest::newRow("zero") << QByteArray("0") << 4 << true;
    QTest::newRow("one past the highest") << QByteArray("11") << 4 << true;
    QTest::newRow("negative") << QByteArray("-2") << 4 << true;
    QTest::newRow("with a plus sign") << QByteArray("+2") << 4 << true;
    QTest::newRow("space before") << QByteArray(" 2") << 4 << true;
    QTest::newRow("space after") << QByteArray("2 ") << 4 << true;
    QTest::newRow("a fraction") << QByteArray("2.0") << 4 << true;
    QTest::newRow("a word") << QByteArray("abc") << 4 << true;
    QTest::newRow("hexadecimal") << QByteArray("0x2") << 4 << true;
    // 4294967298 is 2^32 + 2. A reader that wrapped to 32 bits would see 2, so the row expects the
    // fallback 4.
    QTest::newRow("past 32 bits") << QByteArray("4294967298") << 4 << true;
    QTest::newRow("a digit of another script") << QStringLiteral("\u0662").toUtf8() << 4 << true;
}

// Read over 9, so that a line that is not read cannot pass for the default. The value stands on the
// first of two lines, its key in another case: the second line (3) must never be what is taken.
void TestSettingsFile::connectionsKey() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    QFETCH(bool, noted);
    writeFileBytes(fileName(), "FTP_Host=h\r\nftp_connections=" + value + "\r\nFTP_Connections=3\r\n");
    AppSettings settings = defaults();
    settings.FTPConnections = 9;
    QStringList notes;
    QVERIFY(loadSettings(settings, fileName(), &notes));
    QCOMPARE(settings.FTPConnections, expected);
    QCOMPARE(settings.FTPParams.Host, QStringLiteral("h"));
    // The note quotes the value as written and gives 4 as the count used.
    const QStringList expectedNotes{
        QStringLiteral("Settings: FTP_Connections value \"%1\" is not a number from 1 to 10, 4 are used")
            .arg(QString::fromUtf8(value))};
    QCOMPARE(notes, noted ? expectedNotes : QStringList());

    // What was taken is what the next save writes.
    saveSettings(settings, fileName());
    // For a refused value the saved line is FTP_Connections=4, not the 9 held before reading.
    const QByteArray line = "\r\nFTP_Connections=" + QByteArray::number(expected) + "\r\n";
    QVERIFY(readFileBytes(fileName()).contains(line));
}

// The expected lines hold the eleven original keys first, then the later ones. FTP_Password= is
// completed with whatever sealed value the save wrote.
void TestSettingsFile::saveWritesElevenLinesInOrderThenTheLaterKeys_data() {
    QTest::addColumn<AppSettings>("settings");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::newRow("defaults") << defaults()
                              << QStringList{"lfolder=/opt/kestrune/",
                                             "lFldTemp=/opt/kestrune/temp/",
                                             "lFldBck=/opt/kestrune/Bck/",
                                             "lSucesfullFTPConnect=0",
                                             "FTP_Host=localhost",
                                             "FTP_Port=-1",
                                             "FTP_Username=anonymous",
                                             "FTP_Password=",
                                             "FTP_RemoteFolder=",
                                             "lExcludedFolders=",
                                             "lLanguage=EN",
                                             "lExcludeBelow=1",
                                             "FTP_Encryption=explicit-if-available",
                                             "FTP_Passive=1",
                                             "FTP_SafeUpload=1",
                                             "FTP_Connections=4",
                                             "FTP_Protocol=ftp",
                                             "SFTP_KeyFile=",
                                             "SFTP_KeyPassphrase=",
                                             "lDeleteRemote=0"};
    QTest::newRow("filled") << filledSettings()
                            << QStringList{"lfolder=/home/me/site/",
                                           "lFldTemp=/home/me/tmp/",
                                           QStringLiteral("lFldBck=/home/me/zálohy/"),
                                           "lSucesfullFTPConnect=1",
                                           "FTP_Host=ftp.example.org",
                                           "FTP_Port=2121",
                                           "FTP_Username=webmaster",
                                           "FTP_Password=",
                                           "FTP_RemoteFolder=/www/htdocs",
                                           "lExcludedFolders=;cache\\;img/old;",
                                           "lLanguage=SK",
                                           "lExcludeBelow=0",
                                           "FTP_Encryption=implicit",
                                           "FTP_Passive=0",
                                           "FTP_SafeUpload=0",
                                           "FTP_Connections=7",
                                           "FTP_Protocol=sftp",
                                           "SFTP_KeyFile=/home/me/.ssh/id_ed25519",
                                           "SFTP_KeyPassphrase=",
                                           "lDeleteRemote=1"};
}

// The save must produce exactly these lines with CRLF line ends, and no others.
void TestSettingsFile::saveWritesElevenLinesInOrderThenTheLaterKeys() {
    QFETCH(AppSettings, settings);
    QFETCH(QStringList, expectedLines);
    saveSettings(settings, fileName());
    const QByteArray bytes = readFileBytes(fileName());

    // The protected password differs at every save; it is checked for its form and left out of the
    // byte-for-byte comparison.
    const QString password = passwordValueOf(bytes);
    // Even the empty password of the defaults row must be sealed, because the pattern needs at
    // least one Base64 character after the marker. The empty key passphrase, by contrast, is
    // expected as a bare SFTP_KeyPassphrase=.
    QVERIFY(QRegularExpression(QStringLiteral("^\\{sodium\\}[A-Za-z0-9+/]+=*$")).match(password).hasMatch());
    QByteArray expected;
    // Each line gets CRLF and the password line takes the captured value, so everything else is
    // compared byte for byte.
    for (const QString& line : expectedLines)
        expected += (line == u"FTP_Password=" ? line + password : line).toUtf8() + "\r\n";
    QCOMPARE(bytes, expected);
}

void TestSettingsFile::saveAndLoadGiveTheSameSettings() {
    // Save and then load over before() gives back filledSettings, so every field is both written
    // and read.
    saveSettings(filledSettings(), fileName());
    AppSettings settings = before();
    QVERIFY(loadSettings(settings, fileName()));
    QCOMPARE(settings, filledSettings());
}

// Keys the reader does not know are passed over and are not written back, while the known
// lLanguage keeps SK.
void TestSettingsFile::unknownKeysAreGoneAfterLoadAndSave() {
    writeFileBytes(fileName(), "MyOwnKey=1\r\nlLanguage=SK\r\nwindowWidth=800\r\nFTP_Host=h\r\n");
    AppSettings settings = defaults();
    QVERIFY(loadSettings(settings, fileName()));
    saveSettings(settings, fileName());

    QStringList keys;
    // Splitting on LF leaves one empty piece after the final CRLF, hence the empty key at the end
    // of the expected list.
    for (const QByteArray& line : readFileBytes(fileName()).split('\n'))
        keys << QString::fromUtf8(line.left(line.indexOf('=')));
    QCOMPARE(keys,
             (QStringList{"lfolder", "lFldTemp", "lFldBck", "lSucesfullFTPConnect", "FTP_Host", "FTP_Port",
                          "FTP_Username", "FTP_Password", "FTP_RemoteFolder", "lExcludedFolders", "lLanguage",
                          "lExcludeBelow", "FTP_Encryption", "FTP_Passive", "FTP_SafeUpload", "FTP_Connections",
                          "FTP_Protocol", "SFTP_KeyFile", "SFTP_KeyPassphrase", "lDeleteRemote", ""}));
    const QByteArray bytes = readFileBytes(fileName());
    QVERIFY(!bytes.contains("MyOwnKey"));
    QVERIFY(!bytes.contains("windowWidth"));
    QVERIFY(bytes.contains("\r\nlLanguage=SK\r\n"));
}

// A file as every earlier version wrote it: its eleven lines come back unchanged, in their order, and
// the later keys follow with the values that keep the connection working as before.
void TestSettingsFile::fileOfEarlierVersionsKeepsEveryLine() {
    const QByteArray earlier = "lfolder=/home/me/site/\r\nlFldTemp=/home/me/tmp/\r\nlFldBck=/home/me/Bck/\r\n"
                               "lSucesfullFTPConnect=1\r\nFTP_Host=ftp.example.org\r\nFTP_Port=2121\r\n"
                               "FTP_Username=webmaster\r\nFTP_Password=secret\r\nFTP_RemoteFolder=/www\r\n"
                               "lExcludedFolders=;cache;\r\nlLanguage=SK\r\n";
    writeFileBytes(fileName(), earlier);
    AppSettings settings = defaults();
    QStringList notes;
    QVERIFY(loadSettings(settings, fileName(), &notes));
    // A file without any of the later keys gives no notes.
    QCOMPARE(notes, QStringList());
    QCOMPARE(int(settings.FTPParams.Encryption), int(FtpEncryption::explicitIfAvailable));
    QVERIFY(settings.FTPParams.Passive);
    QVERIFY(settings.lSafeUpload);
    QCOMPARE(settings.FTPConnections, 4);
    QCOMPARE(int(settings.FTPParams.Protocol), int(RemoteProtocol::ftp));
    QVERIFY(settings.FTPParams.KeyFile.isEmpty());

    saveSettings(settings, fileName());
    // Split on LF, each line keeps its CR, and the password is at index 7 in both lists.
    QList<QByteArray> lines = readFileBytes(fileName()).split('\n');
    QList<QByteArray> earlierLines = earlier.split('\n');
    // The password line is now in its protected form; it still gives the same password.
    QVERIFY(lines.at(7).startsWith("FTP_Password={sodium}"));
    // Putting the old password line back lets the first eleven lines be compared byte for byte.
    lines[7] = earlierLines[7];
    QCOMPARE(lines.mid(0, 11), earlierLines.mid(0, 11));
    QCOMPARE(lines.mid(11), (QList<QByteArray>{"lExcludeBelow=1\r", "FTP_Encryption=explicit-if-available\r",
                                               "FTP_Passive=1\r", "FTP_SafeUpload=1\r",
                                               "FTP_Connections=4\r", "FTP_Protocol=ftp\r",
                                               "SFTP_KeyFile=\r", "SFTP_KeyPassphrase=\r", "lDeleteRemote=0\r", ""}));
    AppSettings reloaded = defaults();
    QVERIFY(loadSettings(reloaded, fileName()));
    QCOMPARE(reloaded, settings);
    // The sealed password opens to the plain text the old file held.
    QCOMPARE(openedText(reloaded.FTPParams.Password), QStringLiteral("secret"));
}

// Saving into a folder that does not exist, or onto a path that is a folder, throws FileError.
// params.txt beside them keeps its bytes.
void TestSettingsFile::unwritableFileRaises() {
    writeFileBytes(fileName(), "FTP_Host=kept\r\n");
    const QString inMissingFolder = dir->filePath(QStringLiteral("missing/params.txt"));
    QVERIFY_THROWS_EXCEPTION(FileError, saveSettings(defaults(), inMissingFolder));
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("folder.txt"))));
    QVERIFY_THROWS_EXCEPTION(FileError,
                             saveSettings(defaults(), dir->filePath(QStringLiteral("folder.txt"))));
    QCOMPARE(readFileBytes(fileName()), QByteArray("FTP_Host=kept\r\n"));
}

// A password stored in the clear is read as it is, and the next save writes it sealed. Reloading
// then gives equal settings.
void TestSettingsFile::plainPasswordIsStoredProtectedAtNextSave() {
    const QByteArray clear = QStringLiteral("pä=ss word").toUtf8();
    writeFileBytes(fileName(), "FTP_Host=h\r\nFTP_Password=" + clear + "\r\n");
    AppSettings settings = defaults();
    QVERIFY(loadSettings(settings, fileName()));
    QCOMPARE(openedText(settings.FTPParams.Password), QStringLiteral("pä=ss word"));

    saveSettings(settings, fileName());
    const QByteArray bytes = readFileBytes(fileName());
    QVERIFY(!bytes.contains(clear));
    QVERIFY(passwordValueOf(bytes).startsWith(passwordProtectionMarker));

    AppSettings reloaded = defaults();
    QVERIFY(loadSettings(reloaded, fileName()));
    QCOMPARE(reloaded, settings);
}

void TestSettingsFile::passwordFromAnotherKeyLoadsEmpty() {
    saveSettings(filledSettings(), fileName());
    // Another user's or machine's key: same size, other bytes.
    QByteArray key = readFileBytes(passwordKeyFileName());
    for (char& byte : key)
        byte = char(~byte);
    writeFileBytes(passwordKeyFileName(), key);

    AppSettings settings = defaults();
    // Loading still succeeds, and only the password comes back empty.
    QVERIFY(loadSettings(settings, fileName()));
    AppSettings expected = filledSettings();
    expected.FTPParams.Password.clear();
    QCOMPARE(settings, expected);
}

// A file written before the setting existed has its eleven lines only: whole trees stay excluded.
void TestSettingsFile::olderFileKeepsExcludingWholeTrees() {
    writeFileBytes(fileName(), "lfolder=/l/\r\nlFldTemp=/t/\r\nlFldBck=/b/\r\nlSucesfullFTPConnect=1\r\n"
                               "FTP_Host=h\r\nFTP_Port=21\r\nFTP_Username=u\r\nFTP_Password=\r\n"
                               "FTP_RemoteFolder=\r\nlExcludedFolders=;private;\r\nlLanguage=EN\r\n");
    AppSettings settings = defaults();
    QVERIFY(loadSettings(settings, fileName()));
    // With no lExcludeBelow line, the value from defaults() stays, which the default save lines
    // show to be 1.
    QVERIFY(settings.lExcludeBelow);
    QCOMPARE(settings.lExcludedFolders, QStringLiteral(";private;"));
}

// A key another user could have replaced is not used: the password is read as empty and the reason
// goes to the log.
void TestSettingsFile::refusedKeyLeavesPasswordEmptyAndNoted() {
    saveSettings(filledSettings(), fileName());
    // The write bit for others makes the key one that another user could change.
    QVERIFY(QFile::setPermissions(passwordKeyFileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::WriteOther));
    AppSettings settings = defaults();
    QStringList notes;
    QVERIFY(loadSettings(settings, fileName(), &notes));
    AppSettings expected = filledSettings();
    expected.FTPParams.Password.clear();
    QCOMPARE(settings, expected);
    // Exactly one note, starting with the fixed text and naming the key file.
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().startsWith(QStringLiteral("Password not used, message ")), qPrintable(notes.first()));
    QVERIFY2(notes.first().contains(passwordKeyFileName()), qPrintable(notes.first()));
    // Restores owner-only rights so the key can be used by the tests that run after this one.
    QVERIFY(QFile::setPermissions(passwordKeyFileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

// Expands to a main that creates a QCoreApplication and runs every private slot in declaration
// order.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_SettingsFile.moc"

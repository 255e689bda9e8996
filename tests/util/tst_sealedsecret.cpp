#include "util/SealedSecret.h"

#include <QTest>

class SealedSecretTest : public QObject {
    Q_OBJECT

private slots:
    void opensToWhatWasSealed_data();
    void opensToWhatWasSealed();
    void everySealingDiffers();
    void bytesSealLikeTheirText_data() { opensToWhatWasSealed_data(); }
    void bytesSealLikeTheirText();
    void equalMeansTheSamePlainText_data();
    void equalMeansTheSamePlainText();
    void wipeReachesOnlyAnUnsharedText();
};

void SealedSecretTest::opensToWhatWasSealed_data() {
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("Secret-4711");
    QTest::newRow("one character") << QStringLiteral("x");
    QTest::newRow("non-ascii") << QStringLiteral("pässwörd ✓ 🔑");
    QTest::newRow("255 bytes") << QString(255, u'p');
    QTest::newRow("spaces and separators") << QStringLiteral(" a=b|c;d ");
}

// The sealed bytes never hold the text, and opening gives back its UTF-8, byte for byte.
void SealedSecretTest::opensToWhatWasSealed() {
    QFETCH(QString, plain);
    const SealedSecret secret(plain);
    QCOMPARE(secret.isEmpty(), plain.isEmpty());
    // A text of a few bytes may turn up among random sealed bytes by chance (one byte does in about
    // one sealing of six); from four bytes on, a match means the text was kept.
    if (plain.toUtf8().size() >= 4)
        QVERIFY(!secret.sealedBytes().contains(plain.toUtf8()));
    const SecretBuffer opened = secret.open();
    QCOMPARE(opened.bytes().toByteArray(), plain.toUtf8());
    // A second opening works as well as the first: opening does not use the secret up.
    QCOMPARE(secret.open().bytes().toByteArray(), plain.toUtf8());
}

void SealedSecretTest::everySealingDiffers() {
    const SealedSecret first(QStringLiteral("same"));
    const SealedSecret second(QStringLiteral("same"));
    QVERIFY(first.sealedBytes() != second.sealedBytes());
    QCOMPARE(first.open().bytes().toByteArray(), second.open().bytes().toByteArray());
}

void SealedSecretTest::bytesSealLikeTheirText() {
    QFETCH(QString, plain);
    const SealedSecret fromBytes = SealedSecret::fromUtf8(plain.toUtf8());
    QCOMPARE(fromBytes.isEmpty(), plain.isEmpty());
    QCOMPARE(fromBytes.open().bytes().toByteArray(), plain.toUtf8());
    QVERIFY(fromBytes == SealedSecret(plain));
}

void SealedSecretTest::equalMeansTheSamePlainText_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("equal");
    QTest::newRow("both empty") << QString() << QString() << true;
    QTest::newRow("same text") << QStringLiteral("Secret-4711") << QStringLiteral("Secret-4711") << true;
    QTest::newRow("same length, last byte differs")
        << QStringLiteral("Secret-4711") << QStringLiteral("Secret-4712") << false;
    QTest::newRow("one a start of the other")
        << QStringLiteral("Secret") << QStringLiteral("Secret-4711") << false;
    QTest::newRow("empty and not") << QString() << QStringLiteral("x") << false;
    QTest::newRow("letter case") << QStringLiteral("secret") << QStringLiteral("SECRET") << false;
}

// Two sealings of one text never share their bytes; equality is about the text they open to.
void SealedSecretTest::equalMeansTheSamePlainText() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, equal);
    const SealedSecret a(first);
    const SealedSecret b(second);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    SealedSecret cleared(first);
    cleared.clear();
    QVERIFY(cleared.isEmpty());
    QCOMPARE(cleared == SealedSecret(), true);
}

void SealedSecretTest::wipeReachesOnlyAnUnsharedText() {
    QString alone = QString::fromUtf8("pässwörd-4711");
    const qsizetype length = alone.size();
    QVERIFY(wipeText(alone));
    QCOMPARE(alone, QString(length, QChar(0)));

    QString shared = QString::fromUtf8("pässwörd-4711");
    const QString otherCopy = shared;
    QVERIFY(!wipeText(shared));
    QCOMPARE(otherCopy, QString::fromUtf8("pässwörd-4711"));
    QCOMPARE(shared, otherCopy);

    QString empty;
    QVERIFY(!wipeText(empty));
}

QTEST_GUILESS_MAIN(SealedSecretTest)
#include "tst_sealedsecret.moc"

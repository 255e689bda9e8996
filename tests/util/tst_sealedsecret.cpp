#include "util/SealedSecret.h"

#include <QTest>

class SealedSecretTest : public QObject {
    Q_OBJECT

private slots:
    void opensToWhatWasSealed_data();
    void opensToWhatWasSealed();
    void everySealingDiffers();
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

QTEST_GUILESS_MAIN(SealedSecretTest)
#include "tst_sealedsecret.moc"

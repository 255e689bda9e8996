#include "settings/ByteString.h"

#include <QTest>

// The password is cut to the limit of the byte strings while it stays sealed; it must come out as
// the other byte strings of the settings are cut, never inside a character.
class TestByteString : public QObject {
    Q_OBJECT

private slots:
    void sealedTextIsCutBetweenCharacters_data();
    void sealedTextIsCutBetweenCharacters();
};

void TestByteString::sealedTextIsCutBetweenCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("expected");
    const QString a254(254, u'a');
    QTest::newRow("empty") << QString() << 255 << QString();
    QTest::newRow("fits") << QStringLiteral("s3cret") << 255 << QStringLiteral("s3cret");
    QTest::newRow("ASCII beyond the limit") << QString(300, u'x') << 255 << QString(255, u'x');
    QTest::newRow("two-byte character across the limit") << a254 + QStringLiteral("é") << 255 << a254;
    QTest::newRow("two-byte character ending at the limit")
        << a254.left(253) + QStringLiteral("é") << 255 << a254.left(253) + QStringLiteral("é");
    QTest::newRow("three-byte character across the limit")
        << a254.left(253) + QStringLiteral("€") << 255 << a254.left(253);
    QTest::newRow("surrogate pair across the limit")
        << a254.left(252) + QStringLiteral("🔑") << 255 << a254.left(252);
    QTest::newRow("multi-byte characters only")
        << QStringLiteral("é").repeated(128) << 255 << QStringLiteral("é").repeated(127);
    QTest::newRow("limit inside the first character") << QStringLiteral("€uro") << 2 << QString();
}

void TestByteString::sealedTextIsCutBetweenCharacters() {
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QString, expected);
    const QByteArray expectedBytes = expected.toUtf8();
    QCOMPARE(utf8PrefixLength(text.toUtf8(), maxBytes), expectedBytes.size());
    QCOMPARE(sealByteString(text, maxBytes).open().bytes().toByteArray(), expectedBytes);
    QCOMPARE(cutSealedToByteString(SealedSecret(text), maxBytes).open().bytes().toByteArray(), expectedBytes);
    // The host, the user and the folder are cut by the system's encoding, UTF-8 here: the same cut.
    QCOMPARE(cutToByteString(text, maxBytes), expected);
}

QTEST_GUILESS_MAIN(TestByteString)
#include "tst_ByteString.moc"

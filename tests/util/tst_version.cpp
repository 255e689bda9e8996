/*
 * Checks that getVersionText gives the project version and that versionText joins the four parts
 * of a FileVersionNumbers with dots, each as an unsigned decimal number up to 65535.
 */
#include "util/Version.h"

#include <QTest>

class TestVersion : public QObject {
    Q_OBJECT

private slots:
    void builtVersionIsTheProjectVersion() { QCOMPARE(getVersionText(), QStringLiteral("0.7.0.12")); }

    void partsAreUnsigned16Bit_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("release");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("build 65535") << 0 << 7 << 0 << 65535 << QStringLiteral("0.7.0.65535");
        QTest::newRow("all 65535") << 65535 << 65535 << 65535 << 65535
                                   << QStringLiteral("65535.65535.65535.65535");
        // 32768 sets only the top bit of a 16-bit part, so a signed reading would print -32768
        // instead.
        QTest::newRow("high bit only") << 32768 << 0 << 0 << 1 << QStringLiteral("32768.0.0.1");
    }

    void partsAreUnsigned16Bit() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, release);
        QFETCH(int, build);
        QFETCH(QString, expected);
        // Each row's values lie in 0..65535, so the casts to std::uint16_t keep them unchanged.
        const FileVersionNumbers numbers{static_cast<std::uint16_t>(major), static_cast<std::uint16_t>(minor),
                                         static_cast<std::uint16_t>(release),
                                         static_cast<std::uint16_t>(build)};
        QCOMPARE(versionText(numbers), expected);
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"

/*
 * Runs install_packages from scripts/common.sh in a bash child whose PATH starts with a folder of
 * fake dpkg-query and apt-get scripts. The environment carries the policy file path, a marker file
 * path and the apt-get step that should fail. dpkg-query always exits 1. apt-get writes the marker
 * when it runs install while the policy file exists, and exits 100 on the step named by FAIL_STEP.
 * The test then checks the script's exit code, that install saw the policy, and that a policy file
 * exists afterwards only if one was there before, unchanged.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// install_packages of scripts/common.sh against stand-ins for dpkg-query and apt-get, with the
// service policy file in a folder of the test's own: a policy file the script made must be gone
// however apt-get ends, and one that was there before must stay as it was.
class CommonScriptTest : public QObject {
    Q_OBJECT

private slots:
    void policyFileNeverOutlivesTheInstallation_data() {
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<bool>("policyBefore");
        QTest::addColumn<bool>("succeeds");
        // An empty failing step matches no apt-get argument, so every call exits 0.
        QTest::newRow("installation succeeds") << "" << false << true;
        QTest::newRow("update fails") << "update" << false << false;
        QTest::newRow("install fails") << "install" << false << false;
        QTest::newRow("machine's own policy, install fails") << "install" << true << false;
        QTest::newRow("machine's own policy, installation succeeds") << "" << true << true;
    }
    void policyFileNeverOutlivesTheInstallation() {
        QFETCH(QString, failingStep);
        QFETCH(bool, policyBefore);
        QFETCH(bool, succeeds);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bin = dir.filePath(QStringLiteral("bin"));
        const QString policy = dir.filePath(QStringLiteral("policy-rc.d"));
        const QString seen = dir.filePath(QStringLiteral("policy-seen"));
        const QByteArray ownPolicy = "#!/bin/sh\nexit 0\n";
        if (policyBefore)
            writeFileBytes(policy, ownPolicy);
        writeScript(bin + QStringLiteral("/dpkg-query"), "exit 1\n");
        // apt-get notes whether the policy was in place while it installed.
        writeScript(bin + QStringLiteral("/apt-get"),
                    "[ \"$1\" = install ] && [ -e \"$KESTRUNE_POLICY_RC\" ] && touch \"$POLICY_SEEN\"\n"
                    "[ \"$1\" = \"$FAIL_STEP\" ] && exit 100\n"
                    "exit 0\n");

        QProcess bash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("KESTRUNE_POLICY_RC"), policy);
        environment.insert(QStringLiteral("POLICY_SEEN"), seen);
        environment.insert(QStringLiteral("FAIL_STEP"), failingStep);
        bash.setProcessEnvironment(environment);
        const QString script = QStringLiteral(KESTRUNE_SOURCE_DIR "/scripts/common.sh");
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"), QStringLiteral("source '%1'; install_packages some-package").arg(script)});
        QVERIFY(bash.waitForFinished(60000));

        QCOMPARE(bash.exitStatus(), QProcess::NormalExit);
        QVERIFY2((bash.exitCode() == 0) == succeeds, bash.readAllStandardError().constData());
        // When update fails, install is never reached, so the marker is checked only in the other
        // rows.
        if (failingStep != u"update")
            QVERIFY(QFile::exists(seen));
        QCOMPARE(QFile::exists(policy), policyBefore);
        if (policyBefore)
            QCOMPARE(readFileBytes(policy), ownPolicy);
    }

private:
    // Adds the shebang and execute bits so that a PATH lookup can run the script.
    static void writeScript(const QString& path, const QByteArray& body) {
        writeFileBytes(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
};

QTEST_GUILESS_MAIN(CommonScriptTest)
#include "tst_commonscript.moc"

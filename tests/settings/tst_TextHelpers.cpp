/*
 * Table-driven QtTest cases for the text helpers. Each helper has a _data slot that builds named
 * rows and a test slot that fetches one row's columns by name and compares the helper's result
 * with the expected value. The rows pin down the helpers' edge cases: empty input, case-sensitive
 * matching, which separator counts, the order in which a strip list is applied, and the 1-based
 * index convention. QtTest runs every _data slot before its test slot and runs the test slot once
 * per row, so a new case needs only another newRow line.
 */
#include "settings/TextHelpers.h"

#include <QTest>

namespace {

// The characters of the text, in order, as a character list.
QList<QChar> charList(const QString& chars) {
    // The strip helpers take a list of characters rather than a string, so each row keeps its list
    // as a QString column and this converts it. An empty string gives an empty list.
    return QList<QChar>(chars.begin(), chars.end());
}

} // namespace

class TestTextHelpers : public QObject {
    Q_OBJECT

private slots:
    void ensureTrailingChar_data();
    void ensureTrailingChar();
    void ensureLeadingChar_data();
    void ensureLeadingChar();
    void stripTrailingChars_data();
    void stripTrailingChars();
    void stripLeadingChars_data();
    void stripLeadingChars();
    void lastIndexOfChar_data();
    void lastIndexOfChar();
    void cutAtLastSlash_data();
    void cutAtLastSlash();
    void indexOfText_data();
    void indexOfText();
};

void TestTextHelpers::ensureTrailingChar_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("c");
    QTest::addColumn<QString>("expected");
    // The character is added even to an empty text, so the result is never empty.
    QTest::newRow("empty gives the character") << "" << QChar(u'\\') << "\\";
    QTest::newRow("already there") << "C:\\dir\\" << QChar(u'\\') << "C:\\dir\\";
    QTest::newRow("appended") << "/home/me" << QChar(u'/') << "/home/me/";
    // Only the exact character given is checked, so a trailing backslash does not count for a
    // slash and "dir\\" still gains a slash.
    QTest::newRow("other separator does not count") << "dir\\" << QChar(u'/') << "dir\\/";
    // "abcA" ends with 'A', not 'a', so an 'a' is appended.
    QTest::newRow("letter case counts") << "abcA" << QChar(u'a') << "abcAa";
}

void TestTextHelpers::ensureTrailingChar() {
    QFETCH(QString, text);
    QFETCH(QChar, c);
    QFETCH(QString, expected);
    QCOMPARE(::ensureTrailingChar(text, c), expected);
}

void TestTextHelpers::ensureLeadingChar_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("c");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty gives the character") << "" << QChar(u';') << ";";
    QTest::newRow("already there") << ";a;b" << QChar(u';') << ";a;b";
    QTest::newRow("put in front") << "a;" << QChar(u';') << ";a;";
    // The '/' in "a/" is not the first character, so one is still put in front, giving "/a/".
    QTest::newRow("only the first character counts") << "a/" << QChar(u'/') << "/a/";
}

void TestTextHelpers::ensureLeadingChar() {
    QFETCH(QString, text);
    QFETCH(QChar, c);
    QFETCH(QString, expected);
    QCOMPARE(::ensureLeadingChar(text, c), expected);
}

void TestTextHelpers::stripTrailingChars_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chars");
    QTest::addColumn<QString>("expected");
    // The list is walked once, in order, and each entry removes at most one matching character
    // from the end. Here '\\' removes one of the two backslashes; '/' and ';' then find a
    // backslash and do nothing.
    QTest::newRow("one of two backslashes") << "C:\\dir\\\\"
                                            << "\\/;"
                                            << "C:\\dir\\";
    // Trace: '\\' strips the last character of "path/\\" to give "path/", then '/' finds the new
    // last character and strips it, giving "path".
    QTest::newRow("list order removes both") << "path/\\"
                                             << "\\/"
                                             << "path";
    // '/' comes first and finds '\\' at the end, so it does nothing; '\\' then strips it and the
    // walk is over, so the slash stays.
    QTest::newRow("list order removes one") << "path/\\"
                                            << "/\\"
                                            << "path/";
    // Each of the two entries removes one semicolon, so one of the three remains.
    QTest::newRow("listed twice removes twice") << "a;;;"
                                                << ";;"
                                                << "a;";
    QTest::newRow("only character") << "\\"
                                    << "\\"
                                    << "";
    QTest::newRow("empty text") << ""
                                << "\\/"
                                << "";
    QTest::newRow("empty list") << "abc/"
                                << ""
                                << "abc/";
    QTest::newRow("letter case counts") << "abC"
                                        << "c"
                                        << "abC";
}

void TestTextHelpers::stripTrailingChars() {
    QFETCH(QString, text);
    QFETCH(QString, chars);
    QFETCH(QString, expected);
    QCOMPARE(::stripTrailingChars(text, charList(chars)), expected);
}

void TestTextHelpers::stripLeadingChars_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chars");
    QTest::addColumn<QString>("expected");
    // The leading strip works like the trailing one: the single ';' in the list removes only the
    // first of the two leading semicolons.
    QTest::newRow("one of two semicolons") << ";;a;b"
                                           << ";"
                                           << ";a;b";
    QTest::newRow("list order removes both") << "/\\x"
                                             << "/\\"
                                             << "x";
    // '\\' is checked first and does not match the leading '/'; '/' then removes it. One character
    // goes and "\\x" remains.
    QTest::newRow("list order removes none") << "/\\x"
                                             << "\\/"
                                             << "\\x";
    QTest::newRow("only character") << ";"
                                    << ";"
                                    << "";
    QTest::newRow("empty text") << ""
                                << ";"
                                << "";
}

void TestTextHelpers::stripLeadingChars() {
    QFETCH(QString, text);
    QFETCH(QString, chars);
    QFETCH(QString, expected);
    QCOMPARE(::stripLeadingChars(text, charList(chars)), expected);
}

void TestTextHelpers::lastIndexOfChar_data() {
    QTest::addColumn<QChar>("c");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("expected");
    // An absent character and an empty text both give 0, which can mean "not found" because
    // positions count from 1.
    QTest::newRow("absent") << QChar(u'/') << "abc" << qsizetype(0);
    QTest::newRow("empty text") << QChar(u'/') << "" << qsizetype(0);
    QTest::newRow("only character") << QChar(u'/') << "/" << qsizetype(1);
    // In "a/b/c" the last '/' is at 0-based position 3, so it is reported as 4.
    QTest::newRow("last of several, 1-based") << QChar(u'/') << "a/b/c" << qsizetype(4);
    QTest::newRow("letter case counts") << QChar(u'a') << "A" << qsizetype(0);
}

void TestTextHelpers::lastIndexOfChar() {
    QFETCH(QChar, c);
    QFETCH(QString, text);
    QFETCH(qsizetype, expected);
    QCOMPARE(::lastIndexOfChar(c, text), expected);
}

void TestTextHelpers::cutAtLastSlash_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The helper changes its argument in place, dropping the last slash and everything after it.
    // "/" becomes "", "/a/b/" loses only its trailing slash, and a text without a slash is kept
    // whole.
    QTest::newRow("root") << "/"
                          << "";
    QTest::newRow("trailing slash only") << "/a/b/"
                                         << "/a/b";
    QTest::newRow("parent folder") << "/a/b"
                                   << "/a";
    QTest::newRow("relative parent") << "a/b"
                                     << "a";
    QTest::newRow("no slash") << "name"
                              << "name";
    QTest::newRow("empty") << ""
                           << "";
}

void TestTextHelpers::cutAtLastSlash() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    ::cutAtLastSlash(text);
    QCOMPARE(text, expected);
}

// highestIndex limits the search to entries 0 through highestIndex. A negative value searches
// nothing, and a value past the end is cut to the table's size.
void TestTextHelpers::indexOfText_data() {
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<int>("highestIndex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    const QStringList languages{"EN", "SK"};
    QTest::newRow("found") << languages << 1 << "SK" << 1;
    QTest::newRow("letter case counts") << languages << 1 << "sk" << -1;
    // With highestIndex 0 only "EN" is compared, so "SK" at index 1 is not found.
    QTest::newRow("beyond the highest index") << languages << 0 << "SK" << -1;
    // Equal entries give the lowest index, 0, not 2.
    QTest::newRow("first of equal entries") << QStringList{"EN", "SK", "EN"} << 2 << "EN" << 0;
    QTest::newRow("empty table") << QStringList{} << -1 << "EN" << -1;
    QTest::newRow("negative highest index") << languages << -1 << "EN" << -1;
    QTest::newRow("highest index past the end, found") << languages << 5 << "SK" << 1;
    QTest::newRow("highest index past the end, absent") << languages << 5 << "CZ" << -1;
}

void TestTextHelpers::indexOfText() {
    QFETCH(QStringList, table);
    QFETCH(int, highestIndex);
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(::indexOfText(table, highestIndex, text), expected);
}

// Runs the slots without creating a GUI application object.
QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_TextHelpers.moc"

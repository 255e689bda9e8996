/*
 * Small helpers over QString and QStringList: checks and trims at either edge, a 1-based search
 * for the last position of a character, a parent-folder cut built on that search, and a bounded
 * exact search in a string table.
 */
#include "settings/TextHelpers.h"

#include <algorithm>

QString ensureTrailingChar(const QString& text, QChar c) {
    if (!text.isEmpty() && text.back() == c)
        return text;
    return text + c;
}

QString ensureLeadingChar(const QString& text, QChar c) {
    if (!text.isEmpty() && text.front() == c)
        return text;
    return c + text;
}

QString stripTrailingChars(const QString& text, const QList<QChar>& chars) {
    QString result = text;
    for (const QChar c : chars) {
        if (!result.isEmpty() && result.back() == c)
            result.chop(1);
    }
    return result;
}

QString stripLeadingChars(const QString& text, const QList<QChar>& chars) {
    QString result = text;
    for (const QChar c : chars) {
        if (!result.isEmpty() && result.front() == c)
            result.remove(0, 1);
    }
    return result;
}

qsizetype lastIndexOfChar(QChar c, const QString& text) {
    return text.lastIndexOf(c) + 1;
}

// lastIndexOfChar is 1-based, so position - 1 is the slash itself: "/a/b" gives 3 and keeps "/a",
// and "/a" gives 1 and leaves an empty text.
void cutAtLastSlash(QString& text) {
    const qsizetype position = lastIndexOfChar(u'/', text);
    if (position > 0)
        text.truncate(position - 1);
}

int indexOfText(const QStringList& table, int highestIndex, const QString& text) {
    // Callers pass the highest index they believe valid; never read past what the table holds.
    const qsizetype last = std::min<qsizetype>(highestIndex, table.size() - 1);
    // An empty table or a negative highestIndex leaves last below 0, so the loop does not run and
    // -1 comes back.
    for (qsizetype i = 0; i <= last; ++i) {
        if (table.at(i) == text)
            return static_cast<int>(i);
    }
    return -1;
}


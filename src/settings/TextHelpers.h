#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// Small text operations that folder paths, separators and list strings are normalised and cut with.
// Characters compare as exact code units (letter case counts); positions are 1-based, 0 meaning
// "not found".

// The text with the character appended unless it already ends with it; an empty text gives the
// character alone.
QString ensureTrailingChar(const QString& text, QChar c);

// The text with the character put in front unless it already starts with it.
QString ensureLeadingChar(const QString& text, QChar c);

// For each character of the list in turn, removes one such character from the end when the text
// (as left by the previous step) ends with it. Never more than one occurrence per list entry.
QString stripTrailingChars(const QString& text, const QList<QChar>& chars);

// The same as stripTrailingChars, from the start of the text.
QString stripLeadingChars(const QString& text, const QList<QChar>& chars);

// The 1-based position of the last occurrence of the character, 0 when it does not occur.
qsizetype lastIndexOfChar(QChar c, const QString& text);

// Steps from a remote folder to its parent: drops the last "/" and what follows it. A text without
// "/" stays as it is.
void cutAtLastSlash(QString& text);

// The first index from 0 up to highestIndex whose entry equals the text exactly, -1 when none does.
// A highestIndex past the end of the table is taken as the table's last index.
int indexOfText(const QStringList& table, int highestIndex, const QString& text);

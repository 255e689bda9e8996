#pragma once

#include <QString>
#include <QStringConverter>
#include <QStringList>

// Line-oriented text files as the settings file and the language files use them: written in the
// system's 8-bit encoding with CR LF after every line; read with a byte-order mark selecting UTF-8
// or UTF-16, and CR, LF or CR LF each ending a line.

struct TextFileContent {
    QStringList lines;
    QStringConverter::Encoding encoding = QStringConverter::System;
    bool hasByteOrderMark = false;
    // False when some bytes were not valid in the encoding: a rewrite from these lines would not
    // give the file back.
    bool decodedCleanly = true;
};

// Splits text into lines; a final line ending does not start another line.
QStringList splitTextLines(const QString& text);

// Reads the whole file. Raises FileError when it cannot be opened or read.
TextFileContent readTextFile(const QString& fileName);

// Replaces the file with the lines, each followed by CR LF. Raises FileError on failure; the old
// content stays when the new one could not be written completely.
void writeTextFile(const QString& fileName, const QStringList& lines,
                   QStringConverter::Encoding encoding = QStringConverter::System,
                   bool byteOrderMark = false);

// Appends the lines, each followed by CR LF, creating the file when it is missing.
void appendTextFile(const QString& fileName, const QStringList& lines,
                    QStringConverter::Encoding encoding = QStringConverter::System);

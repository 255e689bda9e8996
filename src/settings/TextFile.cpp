/*
 * Reads and writes text files as lists of lines. Reading takes the whole file and picks UTF-8 or
 * UTF-16 from a leading byte-order mark, or the system encoding when there is none. It then
 * decodes the rest and splits it with splitTextLines. Writing and appending pass the lines through
 * encodeLines, which puts CR LF after each line. writeTextFile replaces the file through a
 * QSaveFile commit, while appendTextFile adds to the file in place.
 */
#include "settings/TextFile.h"

#include "util/Errors.h"

#include <QFile>
#include <QSaveFile>

namespace {

// One encoder serves all lines, so a requested byte-order mark comes out once, before the first
// line; an empty list gives no bytes at all, not even the mark.
QByteArray encodeLines(const QStringList& lines, QStringConverter::Encoding encoding, bool byteOrderMark) {
    QStringEncoder encoder(encoding, byteOrderMark ? QStringConverter::Flag::WriteBom
                                                   : QStringConverter::Flag::Default);
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += encoder.encode(line);
        bytes += encoder.encode(QStringLiteral("\r\n"));
    }
    return bytes;
}

struct DetectedEncoding {
    QStringConverter::Encoding encoding = QStringConverter::System;
    bool hasByteOrderMark = false;
    int bomLength = 0;
};

// The UTF-8 mark is checked first; a file with none of the three marks gets the system encoding,
// no mark and nothing to skip.
DetectedEncoding detectEncoding(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringConverter::Utf8, true, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return {QStringConverter::Utf16LE, true, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return {QStringConverter::Utf16BE, true, 2};
    return {};
}

} // namespace

// A lone CR, a lone LF and CR LF each end one line. For "a\r\nb\n" the loop cuts "a" at the CR,
// skips the LF, then cuts "b", and the final check adds nothing; empty text gives an empty list.
QStringList splitTextLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

TextFileContent readTextFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString()));

    const DetectedEncoding detected = detectEncoding(bytes);
    // The mark was cut off above; a U+FEFF after it belongs to the text.
    QStringDecoder decoder(detected.encoding,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(detected.bomLength));

    TextFileContent content;
    content.lines = splitTextLines(text);
    content.encoding = detected.encoding;
    content.hasByteOrderMark = detected.hasByteOrderMark;
    content.decodedCleanly = !decoder.hasError();
    return content;
}

void writeTextFile(const QString& fileName, const QStringList& lines, QStringConverter::Encoding encoding,
                   bool byteOrderMark) {
    // A write that fails makes commit fail as well, so commit's result covers both steps.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot create file \"%1\": %2").arg(fileName, file.errorString()));
    file.write(encodeLines(lines, encoding, byteOrderMark));
    if (!file.commit())
        throw FileError(QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, file.errorString()));
}

void appendTextFile(const QString& fileName, const QStringList& lines, QStringConverter::Encoding encoding) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw FileError(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    // No mark is written when appending: it belongs only at the very start of a file.
    const QByteArray bytes = encodeLines(lines, encoding, false);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileError(QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, file.errorString()));
}

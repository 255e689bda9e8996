/*
 * Merges a user's language lines over the shipped ones into one view, and splits such a view back
 * into the user's lines. Entry lines hold three or four '|'-separated fields and are keyed by the
 * first two; other non-empty lines pass through as they are. ownLinesOf keeps only the view lines
 * that equal no shipped line.
 */
#include "translation/LanguageOverlay.h"

#include <QHash>
#include <QSet>

namespace {

// The English text and alternative of an entry line; empty for a line that is no entry.
QString entryKey(const QString& line) {
    // "Open|menu|Otvoriť" gives "Open|menu"; "a|b" and "a|b|c|d|e" give an empty key.
    const QStringList fields = line.split(u'|');
    if (fields.size() != 3 && fields.size() != 4)
        return QString();
    return fields.at(0) + u'|' + fields.at(1);
}

bool isTranslated(const QString& line) {
    // A missing third field reads as empty, so such a line counts as untranslated.
    return !line.split(u'|').value(2).isEmpty();
}

} // namespace

QStringList overlaidLines(const QStringList& ownLines, const QStringList& shippedLines) {
    // The first of the user's lines for an entry is the one the dictionary uses.
    QHash<QString, QString> ownTranslated;
    for (const QString& line : ownLines) {
        const QString key = entryKey(line);
        // Untranslated user lines never replace a shipped line.
        if (!key.isEmpty() && isTranslated(line) && !ownTranslated.contains(key))
            ownTranslated.insert(key, line);
    }
    QStringList view;
    QSet<QString> shippedKeys;
    for (const QString& line : shippedLines) {
        const QString key = entryKey(line);
        if (key.isEmpty()) {
            if (!line.isEmpty())
                view.append(line);
            continue;
        }
        // A repeated shipped entry is dropped, so each key appears once in the view.
        if (shippedKeys.contains(key))
            continue;
        shippedKeys.insert(key);
        // A shipped entry shows the user's translation when there is one, else the shipped line
        // itself.
        view.append(ownTranslated.value(key, line));
    }
    for (const QString& line : ownLines) {
        const QString key = entryKey(line);
        // User entries for keys that are not shipped, and user lines that are no entry, follow at
        // the end in their own order; empty lines are dropped everywhere.
        if (!line.isEmpty() && (key.isEmpty() || !shippedKeys.contains(key)))
            view.append(line);
    }
    return view;
}

QStringList ownLinesOf(const QStringList& viewLines, const QStringList& shippedLines) {
    // A view line identical to any shipped line is taken as shipped and not kept, wherever it came
    // from.
    const QSet<QString> shipped(shippedLines.cbegin(), shippedLines.cend());
    QStringList own;
    for (const QString& line : viewLines)
        if (!line.isEmpty() && !shipped.contains(line))
            own.append(line);
    return own;
}

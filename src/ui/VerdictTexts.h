#pragma once

#include <QChar>
#include <QString>

class Translator;

// The six verdicts in the order the grid's icons list them: "=", "N", ">", "<", "X", "?".
inline constexpr int kVerdictCount = 6;
QChar verdictAt(int position);

// The English meaning of a verdict ("Unchanged", "New", ...), empty for any other character.
QString verdictMeaning(QChar verdict);

// A folder row shows its own verdict only where it says something about the folder: it will be made
// ("N"), it is excluded ("X"), or nothing can be said ("?"). Its other verdicts compare dates that
// change with every file put into it.
bool showsFolderVerdict(QChar verdict);
// The English words for the other folder rows: whether anything below the folder is to be uploaded.
QString folderUploadsMeaning(bool uploadsBelow);

// The translated legend of all six verdicts, one line each with its icon, its character and its
// meaning, and then the folder rows' mark, as rich text for a tool tip.
QString verdictLegend(Translator& translator);

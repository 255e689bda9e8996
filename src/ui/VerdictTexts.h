#pragma once

#include <QChar>
#include <QString>

class Translator;

// The six verdicts in the order the grid's icons list them: "=", "N", ">", "<", "X", "?".
inline constexpr int kVerdictCount = 6;
QChar verdictAt(int position);

// The English meaning of a verdict ("Unchanged", "New", ...), empty for any other character.
QString verdictMeaning(QChar verdict);

// The translated legend of all six verdicts, one line each with its icon, its character and its
// meaning, as rich text for a tool tip.
QString verdictLegend(Translator& translator);

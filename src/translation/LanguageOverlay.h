#pragma once

#include <QStringList>

// The translation editor's view of an installed run's language: the shipped file's lines with the
// user's own lines over them, and back again to the lines the user's file keeps. Entries are matched
// by their English text and alternative (the first two fields of a line), as the dictionary does.

// The shipped lines in their order, each replaced by the user's line for the same entry when that
// line has a translation, then the user's lines for entries the shipped file lacks.
QStringList overlaidLines(const QStringList& ownLines, const QStringList& shippedLines);

// The lines of the view that the shipped file does not hold as they stand: only these are the
// user's own. Empty lines are dropped.
QStringList ownLinesOf(const QStringList& viewLines, const QStringList& shippedLines);

#pragma once

#include <QString>

class QAction;

// An action keeps its English caption and hint beside what it shows, so that every change of
// language translates from them and not from the last language's texts.
void setSourceTexts(QAction* action, const QString& caption, const QString& hint);
QString sourceCaption(QAction* action);
QString sourceHint(const QAction* action);

// The hint with the action's first shortcut after it, as a tool tip shows it: "Reload folder (F5)".
QString hintWithShortcut(const QString& hint, const QAction* action);

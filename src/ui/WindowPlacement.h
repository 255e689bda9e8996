#pragma once

#include <QList>

class QWidget;

// Moves a top-level window so that it stands in the middle of its screen's available area.
void centreOnScreen(QWidget* window);

// The nearest whole number, a half going to the even neighbour (538.5 gives 538, 539.5 gives 540).
int roundHalfToEven(double value);

// The main window's width at start: nine tenths of the narrowest screen's full width, so that the
// window fits on whichever screen it is shown. 0 without screens.
int startupWindowWidth(const QList<int>& screenWidths);

// The full widths of all screens.
QList<int> screenWidths();

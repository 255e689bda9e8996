/*
 * Sizes and places the main window from the screens' pixel widths. startupWindowWidth takes the
 * list that screenWidths gathers, so it can be checked without real screens.
 */
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

void centreOnScreen(QWidget* window) {
    // Without a screen the window stays where it is.
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

int roundHalfToEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5)
        return static_cast<int>(floor);
    if (fraction > 0.5)
        return static_cast<int>(floor) + 1;
    // An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -0.5 gives 0 because
    // fmod of -1 is -1.
    return static_cast<int>(std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1);
}

int startupWindowWidth(const QList<int>& screenWidths) {
    if (screenWidths.isEmpty())
        return 0;
    // Nine times, then a tenth: a half stays exactly a half, which 0.9 as a binary fraction would not.
    return roundHalfToEven(*std::min_element(screenWidths.begin(), screenWidths.end()) * 9 / 10.0);
}

QList<int> screenWidths() {
    QList<int> widths;
    for (const QScreen* screen : QGuiApplication::screens())
        widths.append(screen->geometry().width());
    return widths;
}

#include "engine/AppState.h"
#include "ui/MainWindow.h"
#include "ui/WidgetUserInterface.h"
#include "util/NonDumpable.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    makeProcessNonDumpable();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    // The seam outlives the state, whose session and dictionary talk to it until they go.
    WidgetUserInterface ui;
    AppState state(ui);
    TfMain window(state);
    ui.setDialogParent(&window);
    window.show();
    return app.exec();
}

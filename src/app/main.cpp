#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "settings/AppPaths.h"
#include "ui/MainWindow.h"
#include "ui/SingleInstance.h"
#include "ui/WidgetUserInterface.h"
#include "util/NonDumpable.h"
#include "util/Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>
#include <cstring>

namespace {

// The id the desktop entry, the icon and the AppStream data are installed under.
const QString kDesktopId = QStringLiteral("io.github.kestrune.Kestrune");

void setApplicationNames() {
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationVersion(getVersionText());
}

void setUpCommandLine(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Keeps a local folder and a folder on an FTP server in step: compares both trees, uploads new\n"
        "and changed files, archives what an upload replaces and can roll the last upload back.\n"
        "\n"
        "Started from a folder holding params.txt or a trans/ folder, it keeps its files there;\n"
        "otherwise its settings are in $XDG_CONFIG_HOME/kestrune/params.txt."));
    parser.addHelpOption();
    parser.addVersionOption();
}

// --help and --version answer on the terminal, so they must work where no display is.
bool answersOnTerminal(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-h", "--help", "--help-all", "-?", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    makeProcessNonDumpable();
    if (answersOnTerminal(argc, argv)) {
        QCoreApplication app(argc, argv);
        setApplicationNames();
        QCommandLineParser parser;
        setUpCommandLine(parser);
        parser.process(app); // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    setApplicationNames();
    QGuiApplication::setDesktopFileName(kDesktopId);
    QApplication::setWindowIcon(QIcon::fromTheme(kDesktopId));
    QCommandLineParser parser;
    setUpCommandLine(parser);
    parser.process(app);

    // A second start brings the first one's window to the front and ends: two windows would work on
    // the same settings, lists and backup folder at once.
    SingleInstance instance;
    if (instance.activateRunningInstance())
        return 0;
    instance.listen();

    // The seam outlives the state, whose session and dictionary talk to it until they go.
    WidgetUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    state.paths = detectAppPaths();
    TfMain window(state);
    ui.setDialogParent(&window);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                     [&window] { bringWindowToFront(&window); });
    window.show();
    // For the install test only: the window closes as soon as it is up, and the program ends the way
    // it ends when the user closes it.
    if (qEnvironmentVariableIsSet("KESTRUNE_CLOSE_WHEN_STARTED"))
        QTimer::singleShot(0, &window, &QWidget::close);
    // The window is on the screen before the server is asked anything; the listings fill it in.
    QTimer::singleShot(0, &window, &TfMain::startUp);
    return app.exec();
}

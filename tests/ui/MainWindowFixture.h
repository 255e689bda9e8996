#pragma once

// For the main window's tests: a working folder for the program and the window built over it.

#include "TestFiles.h"
#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "settings/SettingsFile.h"
#include "ui/Icons.h"
#include "ui/MainWindow.h"
#include "ui/UserPreferences.h"
#include "ui/WidgetUserInterface.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// A working folder holding params.txt, the local folder "local/" and the folders "temp/" and
// "Bck/", made the current folder while the fixture lives. start() builds the program's state and
// main window as the program does and shows the window; every message box is answered with OK and
// recorded, and so is every question before a run, answered with Yes. Each fixture starts without
// the user's stored window layout and answers (the tests must call
// QStandardPaths::setTestModeEnabled(true) first).
class MainWindowFixture {
public:
    struct Box {
        QString text;
        TMsgDlgType kind;
    };

    explicit MainWindowFixture(const TFTPConnectionParams& params,
                               const QString& language = QStringLiteral("EN"))
        : oldCurrent(QDir::currentPath()) {
        QDir::setCurrent(dir.path());
        QFile::remove(userPreferencesFile());
        QDir().mkpath(localPath(QString()));
        AppSettings settings;
        setDefaultSettings(settings, dir.path() + u'/');
        settings.lfolder = localPath(QString());
        settings.lFldTemp = path(QStringLiteral("temp/"));
        settings.lFldBck = path(QStringLiteral("Bck/"));
        settings.lSucesfullFTPConnect = true;
        settings.FTPParams = params;
        settings.lLanguage = language;
        saveSettings(settings, QStringLiteral("params.txt"));
        ui.setMessageBoxResponder([this](const QString& text, TMsgDlgType kind, TMsgDlgButtons) {
            boxes.append({text, kind});
            return int(mrOk);
        });
    }
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    // The state writes its language file by a relative name when it goes: the folder must still be
    // the current one then.
    ~MainWindowFixture() {
        mainWindow.reset();
        appState.reset();
        QDir::setCurrent(oldCurrent);
    }

    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }
    QString localPath(const QString& relative) const { return path(QStringLiteral("local/") + relative); }

    // Builds the state and the window, shows the window, runs the start-up to its end and makes the
    // window active. prepare sees the state before the start-up reads anything (the run's paths, the
    // locale).
    bool start(const std::function<void(AppState&)>& prepare = {}) {
        show(prepare);
        mainWindow->startUp();
        return activate();
    }

    // Builds the state and the window and shows it, as the program does before its start-up.
    void show(const std::function<void(AppState&)>& prepare = {}) {
        appState = std::make_unique<AppState>(ui, remoteSessionFactory());
        if (prepare)
            prepare(*appState);
        mainWindow = std::make_unique<TfMain>(*appState);
        ui.setDialogParent(mainWindow.get());
        mainWindow->setRunConfirmation([this](const RunQuestion& question) {
            questions.append(question);
            return RunAnswer{true, false};
        });
        mainWindow->show();
    }

    // Closes the window as the user would, then starts the program again in the same folder.
    bool restart() {
        mainWindow->close();
        mainWindow.reset();
        appState.reset();
        return start();
    }

    // Focus changes reach only the controls of the active window.
    bool activate() {
        mainWindow->activateWindow();
        return QTest::qWaitForWindowActive(mainWindow.get());
    }

    TfMain& window() { return *mainWindow; }
    AppState& state() { return *appState; }

    QList<Box> boxes;
    QList<RunQuestion> questions;

private:
    QTemporaryDir dir;
    QString oldCurrent;
    WidgetUserInterface ui;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<TfMain> mainWindow;
};

// The row of a grid showing the entry of that name in that relative folder, or -1.
inline int gridRow(const QTableView* grid, const QString& name, const QString& folder = QString()) {
    const QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 1).data().toString() == name &&
            model->index(row, 4).data().toString() == folder)
            return row;
    }
    return -1;
}

inline QImage iconImage(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

// The picture a grid cell draws, or a null image when it draws none.
inline QImage cellIcon(const QTableView* grid, int row, int column) {
    const QVariant decoration = grid->model()->index(row, column).data(Qt::DecorationRole);
    return decoration.isValid() ? iconImage(decoration.value<QIcon>()) : QImage();
}

inline QStringList logLines(const QListWidget* list) {
    QStringList lines;
    for (int row = 0; row < list->count(); ++row)
        lines.append(list->item(row)->text());
    return lines;
}

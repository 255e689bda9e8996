/*
 * Maps image-list indexes to icons compiled into the program's resources. The first path lookup
 * registers those resources, and imgListIcon builds its icon from that path.
 */
#include "ui/Icons.h"

#include <QString>

static void initKestruneResources() {
    // Resources compiled into a static library are registered only when asked for.
    Q_INIT_RESOURCE(resources);
}

namespace {

const char* const kIconFiles[kImageCount] = {
    "00-exit.svg",
    "01-configuration.svg",
    "02-refresh.svg",
    "03-upload.svg",
    "04-upload-all.svg",
    "05-file.svg",
    "06-folder.svg",
    "07-about.svg",
    "08-roll-back.svg",
    "09-verdict-unchanged.svg",
    "10-verdict-new.svg",
    "11-verdict-newer-local.svg",
    "12-verdict-newer-server.svg",
    "13-verdict-excluded.svg",
    "14-verdict-undetermined.svg",
    "15-folder-uploads-below.svg",
    "16-only-on-server.svg",
};

} // namespace

QString imgListIconPath(int index) {
    // A function-local static runs its initialiser once, on the first call, so the resources are
    // registered before any path is handed out.
    static const bool registered = (initKestruneResources(), true);
    Q_UNUSED(registered);
    if (index < 0 || index >= kImageCount)
        return QString();
    return QStringLiteral(":/icons/") + QLatin1String(kIconFiles[index]);
}

QIcon imgListIcon(int index) {
    const QString path = imgListIconPath(index);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

int verdictIconIndex(QChar verdict) {
    // The position plus 9 lands on the matching ImageIndex: 'N' at position 1 gives 10,
    // iconVerdictNew, and '?' at position 5 gives 14, iconVerdictUndetermined.
    const qsizetype position = QStringLiteral("=N><X?").indexOf(verdict);
    return position < 0 ? -1 : static_cast<int>(position) + 9;
}

// The main window's layout as the user left it: size and place, the splitters and the column
// widths, kept per user and taken up again at the next start.

#include "ui/MainWindow.h"

#include "ui/FileGridModels.h"
#include "ui/FileGridView.h"
#include "ui/UserPreferences.h"

#include <QHeaderView>
#include <QListWidget>
#include <QSettings>
#include <QSplitter>
#include <QToolBar>

namespace {

const QString kGroup = QStringLiteral("mainWindow");
const QString kGeometry = QStringLiteral("geometry");
const QString kLocalShare = QStringLiteral("localShare");
const QString kLogHeight = QStringLiteral("logHeight");
const QString kColumns = QStringLiteral("/columns");
// A stored value outside these bounds did not come from a window anyone could use.
constexpr double kMinimumShare = 0.05;
constexpr double kMaximumShare = 0.95;
constexpr int kMaximumColumnWidth = 4000;
constexpr int kMaximumLogHeight = 4000;

QVariantList columnWidths(const QTableView* grid) {
    QVariantList widths;
    const QHeaderView* header = grid->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        widths.append(header->sectionSize(column));
    return widths;
}

// The Name column is left out: it takes whatever the others leave.
void restoreColumnWidths(FileGridView* grid, const QVariantList& widths) {
    QHeaderView* header = grid->horizontalHeader();
    for (int column = 0; column < std::min<int>(header->count(), widths.size()); ++column) {
        bool ok = false;
        const int width = widths.at(column).toInt(&ok);
        if (column != colName && ok && width > 0 && width <= kMaximumColumnWidth)
            header->resizeSection(column, width);
    }
    grid->fitNameColumn();
}

} // namespace

void TfMain::saveLayout() const {
    const auto preferences = openUserPreferences();
    preferences->beginGroup(kGroup);
    preferences->setValue(kGeometry, saveGeometry());
    const QList<int> sizes = Splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total > 0)
        preferences->setValue(kLocalShare, double(sizes.value(0)) / total);
    preferences->setValue(kLogHeight, splVert->sizes().value(1));
    for (const FileGridView* grid : {sgLocal, sgRemote})
        preferences->setValue(grid->objectName() + kColumns, columnWidths(grid));
}

// False when nothing was stored: the window keeps the layout of a first start.
bool TfMain::restoreLayout() {
    const auto preferences = openUserPreferences();
    preferences->beginGroup(kGroup);
    if (!preferences->contains(kGeometry) || !restoreGeometry(preferences->value(kGeometry).toByteArray()))
        return false;
    const double share = preferences->value(kLocalShare).toDouble();
    if (share >= kMinimumShare && share <= kMaximumShare)
        localShare = share;
    const int logHeight = preferences->value(kLogHeight).toInt();
    if (logHeight > 0 && logHeight <= kMaximumLogHeight) {
        const int rest = std::max(0, height() - tlb1->height() - logHeight - splVert->handleWidth());
        splVert->setSizes({rest, logHeight});
    }
    for (FileGridView* grid : {sgLocal, sgRemote})
        restoreColumnWidths(grid, preferences->value(grid->objectName() + kColumns).toList());
    arrangeGrids();
    return true;
}

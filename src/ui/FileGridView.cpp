/*
 * Sets up the table view of a file grid and keeps two labels over its viewport, one for an empty
 * grid and one for a filter note. The constructor fixes row height, selection and header
 * behaviour. setModel links the model's row changes to showEmptyText, so the empty label follows
 * the row count. A resize of any column but Name, or of the viewport, calls fitNameColumn, which
 * gives Name the width the other columns leave; a viewport resize also places both labels again.
 */
#include "ui/FileGridView.h"

#include "ui/FileGridModels.h"
#include "ui/GridColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>

namespace {

constexpr int kRowHeight = 20;
// Enough for a name of about twenty average characters.
constexpr int kReadableNameChars = 20;

} // namespace

FileGridView::FileGridView(QWidget* parent)
    : QTableView(parent), lblEmpty(new QLabel(viewport())), lblFilter(new QLabel(viewport())) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setIconSize(QSize(16, 16));
    setTabKeyNavigation(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalHeader()->hide();
    // With a fixed section size the row heights are never measured from the cells' contents.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // setSortingEnabled sorts at once by the header's indicator section, so setting it to -1 first
    // makes the grid start in list order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    // A column the user widens or narrows takes its width from the Name column.
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
        // Name's own resizes are skipped, since fitNameColumn resizes Name itself.
        if (section != colName)
            fitNameColumn();
    });

    lblEmpty->setObjectName(QStringLiteral("lblEmptyGrid"));
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblEmpty->hide();

    lblFilter->setObjectName(QStringLiteral("lblGridFilter"));
    lblFilter->setAutoFillBackground(true);
    lblFilter->setFrameShape(QFrame::StyledPanel);
    lblFilter->setMargin(2);
    lblFilter->hide();
}

void FileGridView::setModel(QAbstractItemModel* newModel) {
    QTableView::setModel(newModel);
    placeVerdictColumn(this);
    // The row count can change on a reset, a layout change, an insertion or a removal, so each of
    // them updates the empty label.
    connect(newModel, &QAbstractItemModel::modelReset, this, &FileGridView::showEmptyText);
    connect(newModel, &QAbstractItemModel::layoutChanged, this, &FileGridView::showEmptyText);
    connect(newModel, &QAbstractItemModel::rowsInserted, this, &FileGridView::showEmptyText);
    connect(newModel, &QAbstractItemModel::rowsRemoved, this, &FileGridView::showEmptyText);
    // A model that sorted itself before the view existed is shown in list order.
    newModel->sort(-1);
}

void FileGridView::setEmptyText(const QString& text) {
    lblEmpty->setText(text);
    showEmptyText();
}

void FileGridView::setFilterText(const QString& text, const QString& hint) {
    lblFilter->setText(text);
    lblFilter->setToolTip(hint);
    lblFilter->setVisible(!text.isEmpty());
    placeFilterText();
}

void FileGridView::placeFilterText() {
    lblFilter->adjustSize();
    const QRect area = viewport()->rect();
    // QRect's right() and bottom() are the last pixels inside, so a viewport 400 wide (right()
    // 399) puts a label 80 wide at x 318, one pixel short of the edge.
    lblFilter->move(area.right() - lblFilter->width() - 1, area.bottom() - lblFilter->height() - 1);
    // Keeps the label above the viewport's other children.
    lblFilter->raise();
}

void FileGridView::showEmptyText() {
    const bool empty = model() == nullptr || model()->rowCount() == 0;
    // The text shows only when there are no rows and a text has been set.
    lblEmpty->setVisible(empty && !lblEmpty->text().isEmpty());
    lblEmpty->setGeometry(viewport()->rect());
}

void FileGridView::clearSort() {
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

int FileGridView::minimumNameWidth() const {
    return fontMetrics().averageCharWidth() * kReadableNameChars;
}

void FileGridView::fitNameColumn() {
    QHeaderView* header = horizontalHeader();
    // The flag ends the nested call that resizeSection causes through sectionResized; a header
    // with no Name column yet is left alone.
    if (fitting || header->count() <= colName)
        return;
    fitting = true;
    // For example, with a viewport 800 wide and other columns of 500, Name gets 300; with a
    // viewport 600 wide it would get 100, and it is raised to the minimum instead.
    const int others = gridColumnsWidth(this) - header->sectionSize(colName);
    header->resizeSection(colName, std::max(minimumNameWidth(), viewport()->width() - others));
    fitting = false;
}

// The viewport narrows when a scroll bar appears as well as when the grid does.
bool FileGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        fitNameColumn();
        lblEmpty->setGeometry(viewport()->rect());
        placeFilterText();
    }
    return QTableView::viewportEvent(event);
}

/*
 * Shows a frameless, modeless progress box with two centred text lines, whose texts the caller
 * swaps while the work goes on. The stop button stays hidden until showButton gets a caption.
 * Pressing it only sets a flag, which the working code has to poll through isAborted, because the
 * click neither closes the dialog nor interrupts anything. paintEvent draws the yellow frame over
 * whatever the base class painted.
 */
#include "ui/InfoMessageDialog.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace {

constexpr int kWidth = 618;
constexpr int kHeight = 200;
constexpr int kHeightWithButton = 192;
constexpr int kFramePen = 4;

QLabel* centredLabel(QWidget* parent, const char* name, const QRect& geometry, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    return label;
}

} // namespace

TfInfoMsg::TfInfoMsg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fInfoMsg"));
    setModal(false);
    // The fixed size keeps the absolute label and button geometries valid; showButton switches to
    // the other fixed height.
    setFixedSize(kWidth, kHeight);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    setFont(font);
    lblMessage = centredLabel(this, "lblMessage", QRect(0, 40, kWidth, 33), font);
    lblStatus = centredLabel(this, "lblStatus", QRect(0, 95, kWidth, 24), font);
    // showButton replaces this caption before the button is ever seen.
    btnClose = new QPushButton(QStringLiteral("Cancel"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(248, 144, 147, 33);
    btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btnClose->hide();
    connect(btnClose, &QPushButton::clicked, this, &TfInfoMsg::btnCloseClick);
}

void TfInfoMsg::setTexts(const QString& message, const QString& status) {
    lblMessage->setText(message);
    lblStatus->setText(status);
}

void TfInfoMsg::setStatus(const QString& status) {
    lblStatus->setText(status);
}

void TfInfoMsg::setMessage(const QString& message) {
    lblMessage->setText(message);
}

void TfInfoMsg::showButton(const QString& caption) {
    if (caption.isEmpty())
        return;
    setFixedSize(kWidth, kHeightWithButton);
    btnClose->setText(caption);
    btnClose->show();
}

void TfInfoMsg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The yellow frame follows the window's size.
    QPainter painter(this);
    painter.setPen(QPen(Qt::yellow, kFramePen));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width, the whole 4-pixel stroke stays inside the window instead of
    // half of it being clipped at the edge.
    painter.drawRect(rect().adjusted(kFramePen / 2, kFramePen / 2, -kFramePen / 2, -kFramePen / 2));
}

void TfInfoMsg::btnCloseClick() {
    lOperationAbborted = true;
    // It can be pressed once; the dialog stays open until the work notices.
    btnClose->setEnabled(false);
}

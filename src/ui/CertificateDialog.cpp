/*
 * Lays out the certificate question in three rows: a heading with the warning icon and the
 * question text, a two-column grid of detail labels and values, and the Trust and Cancel buttons.
 * All texts come from the question unchanged. Only the changed flag decides whether the icon shows
 * and whether the question is bold. Trust accepts and Cancel rejects, so the caller reads the
 * answer from exec's result.
 */
#include "ui/CertificateDialog.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Minimum width of the word-wrapped question, which keeps it from shrinking to a narrow column.
constexpr int kTextWidth = 520;

} // namespace

TfCertificate::TfCertificate(const CertificateQuestion& question, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fCertificate"));
    setWindowTitle(question.caption);

    imgWarning = new QLabel(this);
    imgWarning->setObjectName(QStringLiteral("imgWarning"));
    // The icon size comes from the style's message-box metric, so the sign matches the platform's
    // message boxes.
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    imgWarning->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize));
    imgWarning->setAlignment(Qt::AlignTop);
    imgWarning->setVisible(question.changed);

    lblQuestion = new QLabel(question.text, this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setWordWrap(true);
    lblQuestion->setMinimumWidth(kTextWidth);
    if (question.changed) {
        QFont warning = lblQuestion->font();
        warning.setBold(true);
        lblQuestion->setFont(warning);
    }

    auto* details = new QGridLayout;
    for (const auto& [label, value] : question.details) {
        // Each pass appends one row below the last; the row number also names the value label.
        const int row = details->rowCount();
        auto* valueLabel = new QLabel(value, this);
        valueLabel->setObjectName(QStringLiteral("lblDetail%1").arg(row));
        valueLabel->setWordWrap(true);
        // The user compares and copies the fingerprint; every value can be selected.
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Fingerprints line up character by character for the comparison.
        if (!value.isEmpty() && (value == question.fingerprint || value == question.previousFingerprint))
            valueLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // The label sits top-aligned, so it stays level with the first line of a value that wraps.
        details->addWidget(new QLabel(label, this), row, 0, Qt::AlignTop);
        details->addWidget(valueLabel, row, 1);
        // Kept in the question's order, so the nth detail is at index n.
        detailValues.append(valueLabel);
    }
    // Only the value column stretches; labels keep their natural width.
    details->setColumnStretch(1, 1);

    btnTrust = new QPushButton(question.trustButton, this);
    btnTrust->setObjectName(QStringLiteral("btnTrust"));
    // Trust is kept from becoming default on focus, and Cancel is the default, so Enter rejects.
    btnTrust->setAutoDefault(false);
    btnCancel = new QPushButton(question.cancelButton, this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setDefault(true);
    connect(btnTrust, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnTrust);
    buttons->addWidget(btnCancel);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QHBoxLayout;
    heading->addWidget(imgWarning);
    heading->addWidget(lblQuestion, 1);
    column->addLayout(heading);
    column->addLayout(details);
    column->addLayout(buttons);
}

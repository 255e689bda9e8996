/*
 * Builds the confirmation asked before a run: the question, its items in a list that takes the
 * spare height, an optional "Don't ask again" box, and Yes and No with No as the default. answer
 * reads the result once exec has returned. dialogRunConfirmation wraps all of this as a
 * RunConfirmation that creates, runs and reads one dialog for each question.
 */
#include "ui/ConfirmRunDialog.h"

#include "translation/Translator.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kDialogSize(520, 360);

} // namespace

ConfirmRunDialog::ConfirmRunDialog(Translator& translator, const RunQuestion& question, QWidget* parent)
    : QDialog(parent), dontAskAgainOffered(question.offerDontAskAgain) {
    setObjectName(QStringLiteral("fConfirmRun"));
    setWindowTitle(question.caption);
    resize(kDialogSize);
    auto* layout = new QVBoxLayout(this);

    lblQuestion = new QLabel(question.question, this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setWordWrap(true);
    layout->addWidget(lblQuestion);

    lstItems = new QListWidget(this);
    lstItems->setObjectName(QStringLiteral("lstItems"));
    lstItems->addItems(question.items);
    lstItems->setUniformItemSizes(true);
    // Stretch 1: the list takes all the height the label, box and buttons leave.
    layout->addWidget(lstItems, 1);

    chkDontAskAgain = new QCheckBox(translator.translateText(QStringLiteral("Don't ask again")), this);
    chkDontAskAgain->setObjectName(QStringLiteral("chkDontAskAgain"));
    chkDontAskAgain->setVisible(question.offerDontAskAgain);
    layout->addWidget(chkDontAskAgain);

    auto* buttons = new QDialogButtonBox(this);
    btnYes = buttons->addButton(translator.translateText(QStringLiteral("Yes")), QDialogButtonBox::YesRole);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnNo = buttons->addButton(translator.translateText(QStringLiteral("No")), QDialogButtonBox::NoRole);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    btnYes->setAutoDefault(false);
    // No is both default and focused, so Enter or Space right after opening declines.
    btnNo->setDefault(true);
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    btnNo->setFocus();
}

RunAnswer ConfirmRunDialog::answer() const {
    const bool confirmed = result() == QDialog::Accepted;
    // dontAskAgain is set only for Yes with the box offered and ticked; for example, No with the
    // box ticked gives {false, false}.
    return {confirmed, confirmed && dontAskAgainOffered && chkDontAskAgain->isChecked()};
}

RunConfirmation dialogRunConfirmation(Translator& translator, QWidget* parent) {
    // Captures translator by reference and parent by pointer, so both must outlive the returned
    // function.
    return [&translator, parent](const RunQuestion& question) {
        ConfirmRunDialog dialog(translator, question, parent);
        dialog.exec();
        return dialog.answer();
    };
}

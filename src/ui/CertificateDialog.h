#pragma once

#include "util/UserInterface.h"

#include <QDialog>

class QLabel;
class QPushButton;

// Puts a certificate the system does not trust to the user: what it is, its SHA-256 fingerprint and
// why it is not trusted, with "Trust" and "Cancel". Cancel is the default, so that a careless Enter
// trusts nothing. Accepted means "Trust". A changed certificate (or, the same way, a changed host
// key) comes with a warning sign and the fingerprint trusted before beside the new one. The dialog
// knows nothing of certificates beyond the question's caption, texts and fingerprints.
class TfCertificate : public QDialog {
    Q_OBJECT
public:
    explicit TfCertificate(const CertificateQuestion& question, QWidget* parent = nullptr);

    // The warning sign, shown for a changed certificate only.
    QLabel* imgWarning;
    QLabel* lblQuestion;
    // One value label per detail row, in the question's order.
    QList<QLabel*> detailValues;
    QPushButton* btnTrust;
    QPushButton* btnCancel;
};

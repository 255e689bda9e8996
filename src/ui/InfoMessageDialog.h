#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class Translator;

// The progress dialog of the connection check: a borderless, modeless window with a message line,
// a status line, a yellow frame and an optional button with which the user asks to stop.
class TfInfoMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfInfoMsg(QWidget* parent = nullptr);

    void setTexts(const QString& message, const QString& status);
    void setStatus(const QString& status);
    void setMessage(const QString& message);
    // Shows the button with the caption as given; an empty caption keeps it hidden.
    void showButton(const QString& caption);
    bool isAborted() const { return lOperationAbborted; }

    QLabel* lblMessage;
    QLabel* lblStatus;
    QPushButton* btnClose;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void btnCloseClick();

private:
    bool lOperationAbborted = false;
};

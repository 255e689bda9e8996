#pragma once

#include <QDialog>
#include <QStringConverter>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
struct AppState;

// The editor of one language file: the file's lines in a list, and below it the English text and
// the translation of the line shown. A line changes only when the pending edit is stored (another
// line chosen, Delete, Next Non translated Item, closing). When the editor closes, the whole list is
// written over the file in the encoding it was read in.
class TfTranslations : public QDialog {
    Q_OBJECT
public:
    explicit TfTranslations(AppState& state, QWidget* parent = nullptr);

    // Reads the language file into the list and shows its first line. Raises FileError when the file
    // cannot be read, or is not text in its encoding (a rewrite would then damage it). With a shipped
    // file, the list shows the shipped lines with the user's file over them, and closing writes only
    // the lines the shipped file does not hold as they stand.
    void loadFile(const QString& fileName, const QString& shippedFileName = QString());
    // True once the list has been written over the file.
    bool fileSaved() const { return saved; }

    // Closing stores the pending edit and saves the file. When the file cannot be written, the user
    // is asked whether to try again (the editor stays open, with every edit) or to give up the edits.
    void done(int result) override;

    QListWidget* lstTranslate;
    QSplitter* spl1;
    QPlainTextEdit* mOriginalText;
    QPlainTextEdit* mTranslatedText;
    QWidget* pnlTranslate;
    QPushButton* btnNextNontranslated;
    QPushButton* btnDelete;
    QPushButton* btnDone;

public slots:
    void lstTranslateClick();
    void btnDeleteClick();
    void btnNextNontranslatedClick();

private:
    void FormCreate();
    void showCurrentItem();
    // False, with a message, when the translation does not fit the English text's placeholders; the
    // line shown then stays the current one.
    bool storeCurrentItem();
    void setCurrentLine(int index);
    QStringList linesToSave() const;
    bool saveFile();

    AppState& state;
    // Index of the line whose fields the boxes show; -1 when they show none.
    qint32 lstItemID = -1;
    QString fileName;
    // The lines of the shipped file under the user's; empty when the file edited stands alone.
    QStringList shippedLines;
    QStringConverter::Encoding encoding = QStringConverter::System;
    bool byteOrderMark = false;
    bool saved = false;
};

// Opens the editor on the language file of a language code and returns once it has closed. A file
// that does not exist is reported and not edited. When the code's dictionary is the one loaded, the
// words it has collected are written to the file first, so that the editor shows them, and the
// language is loaded again afterwards, so that lookups see the edits. An installed run edits the
// user's own file over the shipped one.
void editTranslations(AppState& state, const QString& code, QWidget* parent = nullptr);

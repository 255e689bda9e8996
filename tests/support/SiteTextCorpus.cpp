/*
 * Writes a synthetic web site of CSS, JavaScript and HTML files below a folder, with all text
 * drawn from one seeded random generator. writeSiteTextCorpus splits the byte budget into a size
 * for each file and hands that size to the generator for the file's kind. Each generator appends
 * whole blocks until it reaches the size, so a file ends somewhat past it. The HTML and JavaScript
 * text comes through sentence(), whose vocabulary is built once, on its first call, from the
 * generator passed then; every later corpus in the process shares it.
 */
#include "SiteTextCorpus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cctype>

namespace {

// Words of the pages' own language: made from syllables, drawn with the skew of real text (a few
// words often, most of them rarely), so that the text compresses as site text does and not as a
// handful of repeated words would.
class Vocabulary {
public:
    // Makes 6000 words of one to four syllables each; a word that comes out twice simply gets a
    // larger share of the draws.
    explicit Vocabulary(QRandomGenerator& random) {
        static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ra", "to", "su", "ve", "pri", "ston",
                                                "der", "al", "en", "or", "is", "mar", "tel", "cha", "bu", "gre",
                                                "in", "ex", "pro", "ment", "tion", "ing", "ly", "qu", "zo", "fa"};
        for (int i = 0; i < 6000; ++i) {
            QByteArray word;
            const int parts = 1 + random.bounded(4);
            for (int part = 0; part < parts; ++part)
                word += syllables[random.bounded(static_cast<int>(std::size(syllables)))];
            words.append(word);
        }
    }
    // Cubing a uniform value pushes the index towards the start of the list. For example, r = 0.5
    // gives 0.125 × 6000 = 750, so half of all draws land on the first 750 words. Because r is
    // below 1, the index always stays below the word count.
    const QByteArray& word(QRandomGenerator& random) const {
        const double r = random.generateDouble();
        return words.at(static_cast<int>(r * r * r * static_cast<double>(words.size())));
    }

private:
    QList<QByteArray> words;
};

const char* const kClasses[] = {"container", "row", "col-md-6", "nav-item", "btn btn-primary", "card",
                                "card-body", "footer", "header", "menu", "active", "hidden-xs",
                                "text-center", "lead", "img-fluid", "badge", "alert alert-info"};
const char* const kTags[] = {"div", "section", "p", "span", "li", "article", "aside", "h2", "h3", "a"};
const char* const kProperties[] = {"margin", "padding", "color", "background-color", "font-size",
                                   "line-height", "border", "display", "width", "max-width",
                                   "text-align", "font-weight", "border-radius", "transition"};

// Returns one element of a fixed array, chosen uniformly, because bounded(N) yields 0 to N - 1.
template <typename T, size_t N>
const T& pick(QRandomGenerator& random, const T (&items)[N]) {
    return items[random.bounded(static_cast<quint32>(N))];
}

// Builds one capitalised sentence of 6 to 19 words ending in a full stop. Roughly one word in
// twelve is followed by a number below 100000.
QByteArray sentence(QRandomGenerator& random) {
    static const Vocabulary vocabulary(random);
    QByteArray text;
    const int words = 6 + random.bounded(14);
    for (int i = 0; i < words; ++i) {
        text += (i ? " " : "") + vocabulary.word(random);
        if (random.bounded(12) == 0)
            text += ' ' + QByteArray::number(random.bounded(100000));
    }
    // The first word always has at least one syllable, so text[0] exists and is a lowercase letter
    // that can be raised.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + '.';
}

// The head and navigation are always written, so a page is never shorter than them even when size
// is smaller. Body elements, each holding two sentences, are added while the page is below size.
// The footer comes after that check.
QByteArray htmlFile(QRandomGenerator& random, qint64 size) {
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>" + sentence(random) + "</title>\n"
                      "<link rel=\"stylesheet\" href=\"/css/site.css\">\n</head>\n<body>\n"
                      "<nav class=\"navbar\"><ul><li><a href=\"/index.html\">Home</a></li>"
                      "<li><a href=\"/products.html\">Products</a></li><li><a href=\"/contact.html\">"
                      "Contact</a></li></ul></nav>\n";
    while (page.size() < size) {
        const QByteArray tag = pick(random, kTags);
        page += "  <" + tag + " class=\"" + pick(random, kClasses) + "\" id=\"item-" +
                QByteArray::number(random.bounded(500)) + "\">" + sentence(random) + ' ' + sentence(random) +
                "</" + tag + ">\n";
    }
    return page + "<footer class=\"footer\">&copy; 2024 Example Ltd.</footer>\n</body>\n</html>\n";
}

QByteArray cssFile(QRandomGenerator& random, qint64 size) {
    QByteArray sheet = "/* site styles */\n";
    while (sheet.size() < size) {
        // Spaces in a class list become dots, so "btn btn-primary" gives the compound selector
        // ".btn.btn-primary".
        sheet += '.' + QByteArray(pick(random, kClasses)).replace(' ', '.') + ' ' + pick(random, kTags) + " {\n";
        // Each rule block holds 2 to 6 declarations, each with a pixel value below 40.
        const int rules = 2 + random.bounded(5);
        for (int i = 0; i < rules; ++i)
            sheet += "  " + QByteArray(pick(random, kProperties)) + ": " +
                     QByteArray::number(random.bounded(40)) + "px;\n";
        sheet += "}\n";
    }
    return sheet;
}

QByteArray jsFile(QRandomGenerator& random, qint64 size) {
    QByteArray script = "'use strict';\n";
    while (script.size() < size) {
        // The function name is the first 12 characters of a sentence, with spaces and the full
        // stop turned into underscores. Sentences hold only letters, digits, spaces and the stop,
        // so the name is a usable identifier and the 20-character label needs no escaping inside
        // its quotes.
        const QByteArray name = sentence(random).left(12).replace(' ', '_').replace('.', '_');
        script += "function " + name + "(element, options) {\n"
                  "  const settings = Object.assign({ speed: " + QByteArray::number(random.bounded(900)) +
                  ", label: '" + sentence(random).left(20) + "' }, options);\n"
                  "  if (!element) { return null; }\n"
                  "  element.classList.add('" + pick(random, kClasses) + "');\n"
                  "  // " + sentence(random) + "\n"
                  "  return element.querySelectorAll('." + pick(random, kClasses) + "').length;\n}\n";
    }
    return script;
}

} // namespace

// root must end in "/" because the relative path is appended to it directly. An open failure,
// short write, failed flush or failed time change aborts the whole test process through qFatal
// instead of returning.
QStringList writeSiteTextCorpus(const QString& root, const SiteTextCorpus& shape) {
    QRandomGenerator random(shape.seed);
    QStringList files;
    const int kFiles = shape.files;
    const int kFolders = shape.folders;
    const qint64 mean = shape.bytes / kFiles;
    for (int i = 0; i < kFiles; ++i) {
        // Sizes run from mean/4 up to mean/4 + 1.5 × mean, which averages to the mean. With the
        // defaults, 17,000,000 / 2000 = 8500, so sizes fall between 2125 and 14874.
        const qint64 size = mean / 4 + random.bounded(static_cast<int>(mean * 3 / 2));
        // The kind follows the file number: 0 is CSS, 1 is JavaScript, and 2 and 3 are HTML, so
        // half of the files are pages.
        const int kind = i % 4;
        // The folder number is zero-padded to two digits, so file 41 with 40 folders becomes
        // "section01/app41.js".
        const QString relative = QStringLiteral("section%1/%2%3.%4")
                                     .arg(i % kFolders, 2, 10, QChar(u'0'))
                                     .arg(kind == 0 ? QStringLiteral("style") : kind == 1 ? QStringLiteral("app")
                                                                                        : QStringLiteral("page"))
                                     .arg(i)
                                     .arg(kind == 0 ? QStringLiteral("css") : kind == 1 ? QStringLiteral("js")
                                                                                      : QStringLiteral("html"));
        const QByteArray content =
            kind == 0 ? cssFile(random, size) : kind == 1 ? jsFile(random, size) : htmlFile(random, size);
        // Parent folders are made for each file, since any file may be the first in its section
        // folder.
        QDir().mkpath(QFileInfo(root + relative).absolutePath());
        QFile file(root + relative);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush() ||
            (shape.modified.isValid() && !file.setFileTime(shape.modified, QFileDevice::FileModificationTime)))
            qFatal("cannot write %s", qPrintable(root + relative));
        files.append(relative);
    }
    return files;
}


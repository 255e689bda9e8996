#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The text files of a web site (HTML, CSS and JavaScript made from a vocabulary, with the repetition
// real pages have), for benches that move or archive site content: sizes spread around the mean,
// the kind of each file by its number, spread over the folders.
struct SiteTextCorpus {
    int files = 2000;
    int folders = 40;
    qint64 bytes = 17 * 1000 * 1000;
    // Another seed gives other words in the same names: the same site, edited.
    quint32 seed = 20240517;
    // The files' time, when not the time of writing.
    QDateTime modified;
};

// Writes the corpus below root (ending in "/") and returns the files' paths relative to it.
QStringList writeSiteTextCorpus(const QString& root, const SiteTextCorpus& shape = {});

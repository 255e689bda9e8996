#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every relative folder path seen in this run, on either side: the empty text for the synchronised
// folder itself, else folder names each followed by "/". An entry's FldID is the index of its path
// here, so entries of both sides match by comparing FldID values. The table only grows and is never
// reordered: an index, once given, names the same path for the whole run.
class TFolderTable {
public:
    // The index of the path (compared exactly, letter case significant), adding it when missing.
    qint32 getFolderID(const QString& path);
    // The path stored at the index, an element "." reading as the empty text. Raises KestruneError
    // for an index the table does not hold.
    QString getFolderName(qint32 index) const;
    // The element at the index exactly as stored.
    const QString& element(qint32 index) const;
    qint32 count() const { return static_cast<qint32>(paths.size()); }

private:
    QStringList paths;
    // Looking a path up must not cost a pass over the table for every folder of a large tree.
    QHash<QString, qint32> indexOfPath;
};

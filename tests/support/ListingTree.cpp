/*
 * Builds a fixed test tree below root. Each folder, root included, gets ten files of 100 to 109
 * bytes of 'x', and a file that cannot be opened is skipped; the returned count includes root.
 */
#include "ListingTree.h"

#include <QDir>
#include <QFile>

int buildListingTree(const QString& root) {
    int folders = 1;
    auto fill = [](const QString& folder) {
        QDir().mkpath(folder);
        for (int f = 0; f < 10; ++f) {
            QFile file(folder + QStringLiteral("/file%1.txt").arg(f));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(100 + f, 'x'));
        }
    };
    fill(root);
    for (int a = 0; a < 20; ++a) {
        const QString top = root + QStringLiteral("/dir%1").arg(a);
        fill(top);
        ++folders;
        // The cap cuts the last top folder short: after 19 full top folders the count is 1 + 19 ×
        // 25 = 476, and the twentieth takes it from 477 to 500 with only 23 sub-folders.
        for (int b = 0; b < 24 && folders < 500; ++b) {
            fill(top + QStringLiteral("/sub%1").arg(b));
            ++folders;
        }
    }
    return folders;
}

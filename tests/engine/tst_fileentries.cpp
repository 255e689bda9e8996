/*
 * Tests the folder table, file list entries and the paths built from them. They check folder
 * numbering, how an entry's kind is decided, sort key order, and the lookup behind findFileEntry
 * with its index. makeEntry registers each entry's folder in the table before the entry is sorted
 * or looked up, so folder numbers stay consistent. Most checks compare the code under test with a
 * plain reference: built keys sorted by UTF-16 code units, or a linear search from index 0.
 */
#include "engine/EntryPaths.h"
#include "engine/FileList.h"
#include "engine/FolderTable.h"
#include "util/Errors.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Builds an entry whose folder number comes from the table, which hands out a new number only for
// a folder not seen before. Only the type field of the entry's own side is set: local entries get
// the folder attribute bit and remote ones an item type.
TFldList makeEntry(TFolderTable& folders, const QString& folder, const QString& name, bool directory,
                   TSrcType side = tLocal) {
    TFldList entry;
    entry.FldID = folders.getFolderID(folder);
    entry.FName = name;
    entry.FsrcType = side;
    if (side == tLocal)
        entry.FTypeL = directory ? kAttributeDirectory : 0;
    else
        entry.FTypeR = directory ? ditDirectory : ditFile;
    return entry;
}

// Gathers each entry's full sort key in list order, so comparing the result checks both the key
// format and the order.
QStringList sortKeys(const TFileList& list, const TFolderTable& folders) {
    QStringList keys;
    for (const TFldList& entry : list)
        keys.append(entry.getFullNameForSort(folders));
    return keys;
}

} // namespace

class TestFileEntries : public QObject {
    Q_OBJECT

private slots:
    // Numbers are handed out in order of first use, starting with the empty top folder at 0.
    // Matching is case-sensitive, so "sub/" and "Sub/" get 1 and 2, and asking again for "sub/"
    // returns 1, leaving four folders.
    void folderTableKeepsIndexes() {
        TFolderTable folders;
        QCOMPARE(folders.getFolderID(QString()), 0);
        QCOMPARE(folders.getFolderID(QStringLiteral("sub/")), 1);
        QCOMPARE(folders.getFolderID(QStringLiteral("Sub/")), 2);
        QCOMPARE(folders.getFolderID(QStringLiteral("sub/")), 1);
        QCOMPARE(folders.getFolderID(QStringLiteral("sub/deeper/")), 3);
        QCOMPARE(folders.count(), 4);
        QCOMPARE(folders.getFolderName(2), QStringLiteral("Sub/"));
        QCOMPARE(folders.getFolderName(0), QString());
    }

    void folderTableDotReadsAsEmpty() {
        TFolderTable folders;
        // "." gets its own number, different from the top folder's. Its name reads as empty, while
        // element() returns the raw ".".
        const qint32 dot = folders.getFolderID(QStringLiteral("."));
        QCOMPARE(folders.getFolderName(dot), QString());
        QCOMPARE(folders.element(dot), QStringLiteral("."));
        QVERIFY(folders.getFolderID(QString()) != dot);
        // A number past the end, here count(), or a negative one raises rather than returning an
        // empty name.
        QVERIFY_THROWS_EXCEPTION(KestruneError, folders.getFolderName(folders.count()));
        QVERIFY_THROWS_EXCEPTION(KestruneError, folders.getFolderName(-1));
    }

    // A link the listing walk found to lead to a folder matches a local folder of its name; one to a
    // file, or one that leads nowhere, never does.
    void remoteLinkIsFolderOnlyWhenItLeadsToOne() {
        TFolderTable folders;
        TFldList link = makeEntry(folders, QStringLiteral("sub/"), QStringLiteral("www"), false, tRemote);
        // A link found to lead to a folder counts as a folder and sorts under "D\".
        link.FTypeR = ditSymbolicLinkDir;
        QVERIFY(link.isDirectory());
        QCOMPARE(link.getFullNameForSort(folders), QStringLiteral("sub/D\\www"));
        // A link to a file and an unresolved link both count as files, with the key "F\".
        for (const TIdDirItemType kind : {ditSymbolicLink, ditSymbolicLinkUnresolved}) {
            link.FTypeR = kind;
            QVERIFY(!link.isDirectory());
            QCOMPARE(link.getFullNameForSort(folders), QStringLiteral("sub/F\\www"));
        }

        TFldList folder = makeEntry(folders, QString(), QStringLiteral("img"), true, tRemote);
        QVERIFY(folder.isDirectory());
        // The top folder appears as "./" in the key, so top-level entries share one prefix.
        QCOMPARE(folder.getFullNameForSort(folders), QStringLiteral("./D\\img"));

        // Attribute bits other than the folder bit say nothing about the kind.
        TFldList local = makeEntry(folders, QString(), QStringLiteral(".hidden"), false);
        // Hidden and read-only are set, but the folder bit is not.
        local.FTypeL = kAttributeHidden | kAttributeReadOnly;
        QVERIFY(!local.isDirectory());
    }

    // Each row: entries as folder|name|D or F, given out of order; the keys in the expected order.
    void sortOrder_data() {
        // A key is the folder path ("./" for the top) followed by D or F, "\" and the name, and
        // keys order by code unit. Here "./D\img" comes before "./F\B.txt", which comes before
        // "./F\a.txt", because 'D' < 'F' and 'B' (0x42) < 'a' (0x61). "img/..." comes last because
        // '.' (0x2E) < 'i'.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expectedKeys");
        QTest::newRow("folders before files, upper case first")
            << QStringList{"img/|logo.png|F", "|a.txt|F", "|B.txt|F", "|img|D"}
            << QStringList{"./D\\img", "./F\\B.txt", "./F\\a.txt", "img/F\\logo.png"};
        // At the fifth character, 'B' (0x42) of "sub/Bin/" ranks below 'D' (0x44) of "sub/D\Bin",
        // so the contents come first. With 'c' (0x63) in the next row the folder comes first, and
        // digit '2' (0x32) behaves like a capital.
        QTest::newRow("contents before their folder for capitals")
            << QStringList{"sub/|Bin|D", "sub/Bin/|app.exe|F"}
            << QStringList{"sub/Bin/F\\app.exe", "sub/D\\Bin"};
        QTest::newRow("folder before its contents for lower case")
            << QStringList{"sub/css/|site.css|F", "sub/|css|D"}
            << QStringList{"sub/D\\css", "sub/css/F\\site.css"};
        QTest::newRow("contents first for a digit") << QStringList{"sub/|2024|D", "sub/2024/|a.txt|F"}
                                                    << QStringList{"sub/2024/F\\a.txt", "sub/D\\2024"};
        // '-' (0x2D) ranks below '.' (0x2E), so the contents of "-old/" come before every
        // top-level "./" key.
        QTest::newRow("top folder name below the dot")
            << QStringList{"|-old|D", "-old/|a.txt|F", "|img|D", "img/|b.png|F"}
            << QStringList{"-old/F\\a.txt", "./D\\-old", "./D\\img", "img/F\\b.png"};
        // The order is 'Z' (0x5A), '_' (0x5F), 'z' (0x7A), then 'é' (0xE9): no locale collation
        // applies.
        QTest::newRow("code units, not locale")
            << QStringList{"|\u00e9t\u00e9.txt|F", "|zz.txt|F", "|Zz.txt|F", "|_x.txt|F"}
            << QStringList{"./F\\Zz.txt", "./F\\_x.txt", "./F\\zz.txt", "./F\\\u00e9t\u00e9.txt"};
    }

    // Each description splits into folder, name and "D" or "F", and every entry is local.
    void sortOrder() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expectedKeys);
        TFolderTable folders;
        TFileList list;
        for (const QString& description : entries) {
            const QStringList parts = description.split(u'|');
            list.append(makeEntry(folders, parts[0], parts[1], parts[2] == u"D"));
        }
        sortFileList(list, folders);
        QCOMPARE(sortKeys(list, folders), expectedKeys);
    }

    // Folder names holding "\" make one folder's "prefix D\" or "prefix F\" the beginning of
    // another's, and the sort must then compare whole keys; without them it ranks those heads once.
    void sortAgreesWithBuiltKeys_data() {
        // The pieces sit on both sides of 'D', 'F', '/' and '\' in code-unit order, and include a
        // surrogate pair. The fixed seed makes every run generate the same entries.
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("names with a backslash")
            << QStringList{"a", "A", "b",  "B",      "C",          "D",  "Da",  "E", "F", "Fa",
                           "-", "0", "\\", "\u00e9", "\U0001F600", "ab", "a.b", "_", "~"}
            << 20240305u;
        QTest::newRow("names without one")
            << QStringList{"a", "A", "b", "B",      "C",          "D",  "Da",  "E", "F", "Fa",
                           "-", "0", "/", "\u00e9", "\U0001F600", "ab", "a.b", "_", "~"}
            << 20261216u;
    }

    // The sort compares keys part by part without building them; over many generated entries
    // (shared prefixes, nested folders, characters on both sides of "/", "D", "F" and "\", and
    // surrogate pairs) it must give the order of the built keys.
    void sortAgreesWithBuiltKeys() {
        QFETCH(QStringList, pieces);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        auto randomName = [&] {
            QString name;
            const int length = 1 + random.bounded(3);
            for (int i = 0; i < length; ++i)
                name += pieces[random.bounded(pieces.size())];
            return name;
        };
        TFolderTable folders;
        // Starts with the top folder. Each generated folder adds its path, so later entries can
        // nest at any depth.
        QStringList folderPaths{QString()};
        TFileList list;
        for (int i = 0; i < 3000; ++i) {
            const QString folder = folderPaths[random.bounded(folderPaths.size())];
            const QString name = randomName();
            // About one entry in three is a folder, and only folders grow folderPaths.
            const bool directory = random.bounded(3) == 0;
            if (directory)
                folderPaths.append(folder + name + u'/');
            list.append(makeEntry(folders, folder, name, directory, random.bounded(2) ? tLocal : tRemote));
        }
        // The reference order: keys built in full and sorted with QStringView::compare, which
        // compares UTF-16 code units one by one.
        QStringList expected = sortKeys(list, folders);
        std::sort(expected.begin(), expected.end(),
                  [](const QString& a, const QString& b) { return QStringView(a).compare(b) < 0; });
        sortFileList(list, folders);
        QCOMPARE(sortKeys(list, folders), expected);
    }

    // Only folder 0 exists in the table, so number 7 is unknown.
    void sortRaisesForUnknownFolderAndKeepsList() {
        TFolderTable folders;
        TFileList list;
        list.append(makeEntry(folders, QString(), QStringLiteral("b"), false));
        TFldList stray = makeEntry(folders, QString(), QStringLiteral("a"), false);
        stray.FldID = 7;
        list.append(stray);
        QVERIFY_THROWS_EXCEPTION(KestruneError, sortFileList(list, folders));
        // The raise leaves the list with both entries, not half-sorted away.
        QCOMPARE(list.count(), 2);
    }

    // A match needs the same folder number, the same name with case counted, and the same kind.
    // Side does not count: the probes are local and the list is remote.
    void findFileEntryMatchesFolderNameAndKind() {
        TFolderTable folders;
        TFileList list;
        list.append(makeEntry(folders, QString(), QStringLiteral("index.html"), false, tRemote));
        list.append(makeEntry(folders, QStringLiteral("sub/"), QStringLiteral("a.txt"), false, tRemote));
        list.append(makeEntry(folders, QString(), QStringLiteral("img"), true, tRemote));
        list.append(makeEntry(folders, QStringLiteral("sub/"), QStringLiteral("a.txt"), false, tRemote));

        // Entries 1 and 3 are equal, and the first one is returned.
        QCOMPARE(findFileEntry(list, makeEntry(folders, "sub/", "a.txt", false)), 1);
        QCOMPARE(findFileEntry(list, makeEntry(folders, "", "Index.html", false)), -1);
        // Same folder and name, but the probe is a file and the entry is a folder.
        QCOMPARE(findFileEntry(list, makeEntry(folders, "", "img", false)), -1);
        QCOMPARE(findFileEntry(list, makeEntry(folders, "", "img", true)), 2);
        QCOMPARE(findFileEntry(list, makeEntry(folders, "Sub/", "a.txt", false)), -1);
        // An empty list gives -1 without failing.
        QCOMPARE(findFileEntry(TFileList(), makeEntry(folders, "", "img", true)), -1);
    }

    // The index behind the search must follow every change of the list.
    void findFileEntryFollowsListChanges() {
        TFolderTable folders;
        TFileList list;
        list.append(makeEntry(folders, QString(), QStringLiteral("z.txt"), false));
        const TFldList probe = makeEntry(folders, QString(), QStringLiteral("a.txt"), false);
        QCOMPARE(findFileEntry(list, probe), -1);

        // Appending the probe twice after an earlier lookup must show in the next answer, which is
        // the first copy, at 1.
        list.append(probe);
        list.append(probe);
        QCOMPARE(findFileEntry(list, probe), 1);

        // After sorting, "a.txt" ranks before "z.txt", so the answers move to 0 and 2.
        sortFileList(list, folders);
        QCOMPARE(findFileEntry(list, probe), 0);
        QCOMPARE(findFileEntry(list, makeEntry(folders, "", "z.txt", false)), 2);

        // After clear, nothing is found, and entries appended later are found at their new places.
        list.clear();
        QCOMPARE(findFileEntry(list, probe), -1);
        list.append(makeEntry(folders, QString(), QStringLiteral("z.txt"), false));
        list.append(probe);
        QCOMPARE(findFileEntry(list, probe), 1);
    }

    // The index keeps the entries of each folder together and takes those appended after it was
    // built, and those of folder numbers outside its range, into a hash of their own. Whichever
    // holds a key, a lookup must give what a search from index 0 upward gives, duplicates included.
    void findFileEntryAgreesWithSearchFromTop_data() {
        // lookedUpAfter is how many entries exist at the first lookup; the rest are appended after
        // it. strayFolders gives about a quarter of entries the numbers -3 or 100000.
        QTest::addColumn<int>("lookedUpAfter");
        QTest::addColumn<bool>("strayFolders");
        QTest::newRow("index built over the whole list") << 600 << false;
        QTest::newRow("most entries appended after the index") << 40 << false;
        QTest::newRow("index built over one entry") << 1 << false;
        QTest::newRow("folder numbers outside the table") << 300 << true;
    }

    void findFileEntryAgreesWithSearchFromTop() {
        QFETCH(int, lookedUpAfter);
        QFETCH(bool, strayFolders);
        QRandomGenerator random(4711);
        const QStringList names{"a", "A", "b", "index.html", "img", "a.txt", "\u00e9"};
        auto randomEntry = [&] {
            TFldList entry;
            // Folder numbers are set directly, with no folder table.
            entry.FldID = random.bounded(5);
            if (strayFolders && random.bounded(4) == 0)
                entry.FldID = random.bounded(2) ? -3 : 100000;
            entry.FName = names[random.bounded(names.size())];
            entry.FsrcType = random.bounded(2) ? tLocal : tRemote;
            // Both type fields are set, so a folder is a folder whichever side the entry is on.
            if (random.bounded(3) == 0) {
                entry.FTypeL = kAttributeDirectory;
                entry.FTypeR = ditDirectory;
            }
            return entry;
        };
        // The reference search applies the same match rule and returns the lowest index.
        auto searchFromTop = [](const TFileList& list, const TFldList& probe) {
            for (int i = 0; i < list.count(); ++i) {
                const TFldList& entry = list.at(i);
                if (entry.FldID == probe.FldID && entry.FName == probe.FName &&
                    entry.isDirectory() == probe.isDirectory())
                    return i;
            }
            return -1;
        };
        TFileList list;
        for (int i = 1; i <= 600; ++i) {
            list.append(randomEntry());
            // The first lookup happens once the list holds lookedUpAfter entries.
            if (i == lookedUpAfter)
                QCOMPARE(findFileEntry(list, list.at(i - 1)), searchFromTop(list, list.at(i - 1)));
        }
        // Every entry is probed, so duplicates must give their first index.
        for (const TFldList& entry : list)
            QCOMPARE(findFileEntry(list, entry), searchFromTop(list, entry));
        // Random probes include combinations missing from the list, which must give -1.
        for (int i = 0; i < 200; ++i) {
            const TFldList probe = randomEntry();
            QCOMPARE(findFileEntry(list, probe), searchFromTop(list, probe));
        }
    }

    // The connections of an Upload All of only new files look their targets up in the remote list
    // at the same moment, and the first lookup builds the index: every thread must get the answer a
    // search from the top would give, with the index built once (under the race detector this
    // shows the build guarded).
    void findFileEntryFromSeveralThreadsAtOnce() {
        constexpr int kThreads = 6;
        constexpr int kFiles = 3000;
        TFolderTable folders;
        std::vector<TFldList> probes;
        TFileList list;
        for (int i = 0; i < kFiles; ++i) {
            // Seven folders, so each one holds many entries.
            const QString folder = QStringLiteral("d%1/").arg(i % 7);
            list.append(makeEntry(folders, folder, QStringLiteral("f%1.txt").arg(i), false, tRemote));
            // Probe 2i is list entry i, and probe 2i+1 is a name the list lacks. So probe 10
            // expects 5 and probe 11 expects -1.
            probes.push_back(makeEntry(folders, folder, QStringLiteral("f%1.txt").arg(i), false));
            // Names the list does not have: the files that are new.
            probes.push_back(makeEntry(folders, folder, QStringLiteral("new%1.txt").arg(i), false));
        }
        // The copy is taken before any lookup, and the list and the copy are each tested under
        // concurrent first lookups.
        const TFileList copy = list;

        for (const TFileList* shared : std::initializer_list<const TFileList*>{&list, &copy}) {
            std::atomic<int> ready{0};
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                // Each thread spins until all have started, then walks every probe.
                threads.emplace_back([&, t] {
                    // All start together, so that several meet an index not built yet.
                    ++ready;
                    while (ready.load() < kThreads)
                        std::this_thread::yield();
                    for (int k = 0; k < int(probes.size()); ++k) {
                        // Offsets of t*997 make the threads probe different entries at the same
                        // moment.
                        const int i = (k + t * 997) % int(probes.size());
                        // Even probes expect i / 2, and odd ones -1, as laid out above.
                        const int expected = i % 2 == 0 ? i / 2 : -1;
                        if (findFileEntry(*shared, probes[size_t(i)]) != expected)
                            ++wrong;
                    }
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            QCOMPARE(wrong.load(), 0);
        }
        // A copy taken after the index was built follows its own changes, not the original's.
        TFileList grown = list;
        // probes[1] is "new0.txt" in "d0/", which the list lacks, so it lands at index kFiles in
        // the grown copy only.
        grown.append(probes[1]);
        QCOMPARE(findFileEntry(grown, probes[1]), kFiles);
        QCOMPARE(findFileEntry(list, probes[1]), -1);
    }

    // The local path is the local folder, with "/" added if it lacks one, then the relative folder
    // and the name. The remote path does the same on the remote base, and an empty base counts as
    // "/".
    void entryPaths_data() {
        QTest::addColumn<QString>("localFolder");
        QTest::addColumn<QString>("remoteFolder");
        QTest::addColumn<QString>("relativeFolder");
        QTest::addColumn<QString>("expectedLocal");
        QTest::addColumn<QString>("expectedRemote");
        QTest::newRow("sub-folder") << "/home/u/site/"
                                    << "/www"
                                    << "sub/"
                                    << "/home/u/site/sub/a.txt"
                                    << "/www/sub/a.txt";
        QTest::newRow("empty base is the root") << "/home/u/site/"
                                                << ""
                                                << "sub/"
                                                << "/home/u/site/sub/a.txt"
                                                << "/sub/a.txt";
        QTest::newRow("base ending with slash") << "/s/"
                                                << "/www/"
                                                << "sub/deeper/"
                                                << "/s/sub/deeper/a.txt"
                                                << "/www/sub/deeper/a.txt";
        QTest::newRow("top folder") << "/s/"
                                    << "/www"
                                    << ""
                                    << "/s/a.txt"
                                    << "/www/a.txt";
        QTest::newRow("local folder without its slash") << "/home/u/site"
                                                        << "/"
                                                        << "sub/"
                                                        << "/home/u/site/sub/a.txt"
                                                        << "/sub/a.txt";
    }

    void entryPaths() {
        QFETCH(QString, localFolder);
        QFETCH(QString, remoteFolder);
        QFETCH(QString, relativeFolder);
        QFETCH(QString, expectedLocal);
        QFETCH(QString, expectedRemote);
        AppSettings settings;
        settings.lfolder = localFolder;
        settings.FTPParams.RemoteFolder = remoteFolder;
        TFolderTable folders;
        const TFldList entry = makeEntry(folders, relativeFolder, QStringLiteral("a.txt"), false);
        QCOMPARE(localPath(settings, folders, entry), expectedLocal);
        QCOMPARE(remotePath(settings, folders, entry), expectedRemote);
        // The base is returned as set, trailing slash included, and only an empty setting becomes
        // "/".
        QCOMPARE(remoteBaseFolder(settings), remoteFolder.isEmpty() ? QStringLiteral("/") : remoteFolder);
    }
};

QTEST_GUILESS_MAIN(TestFileEntries)
#include "tst_fileentries.moc"

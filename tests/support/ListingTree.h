#pragma once

#include <QString>

// The remote tree the listing benchmarks list: 20 top folders, each with 24 sub-folders (500 folders
// with the top one), ten small files in each. Made below root; returns the number of folders.
int buildListingTree(const QString& root);

#pragma once

#include "settings/AppSettings.h"

#include <QMetaType>

// Lets QCOMPARE show every member when two settings differ, and settings stand in _data() tables.
char* toString(const AppSettings& settings);

Q_DECLARE_METATYPE(AppSettings)

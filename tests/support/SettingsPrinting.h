#pragma once

#include "settings/AppSettings.h"

#include <QMetaType>

// Lets QCOMPARE show every member when two settings differ, and settings stand in _data() tables.
char* toString(const AppSettings& settings);
char* toString(const SealedSecret& secret);

// The plain text of a sealed secret, for comparing with the text a test put in.
QString openedText(const SealedSecret& secret);

Q_DECLARE_METATYPE(AppSettings)

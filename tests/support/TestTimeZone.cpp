/*
 * Switches the process time zone by setting TZ and then calling tzset, so that the C library
 * rereads it.
 */
#include "TestTimeZone.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

void useZoneAwayFromUtc() {
    qputenv("TZ", QByteArrayLiteral("IST-5:30"));
    tzset();
}

void useUtc() {
    qputenv("TZ", QByteArrayLiteral("UTC"));
    tzset();
}

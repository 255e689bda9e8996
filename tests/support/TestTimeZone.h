#pragma once

// Puts the test process in a zone five and a half hours east of UTC (without daylight saving), so
// that a time read as UTC where it is local, or the reverse, shows up as a wrong hour and minute.
// Call before the application object is made.
void useZoneAwayFromUtc();

// Puts the test process in UTC. vsftpd here lists times in UTC (use_localtime=NO) while LIST times
// are read as local time; only in UTC do the two agree, as they do on a real server that lists in
// the zone of its clients. Call before the application object is made.
void useUtc();

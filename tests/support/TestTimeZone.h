#pragma once

// Puts the test process in a zone five and a half hours east of UTC (without daylight saving), so
// that a time read as UTC where it is local, or the reverse, shows up as a wrong hour and minute.
// Call before the application object is made.
void useZoneAwayFromUtc();


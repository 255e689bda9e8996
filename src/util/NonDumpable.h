#pragma once

// Marks this process as one whose memory may not be dumped: no core file of it is written and no
// other process of the same user may attach to it or read its memory. The password is in memory,
// opened, while the program logs in. Called first thing in main; false when the system refused.
bool makeProcessNonDumpable();

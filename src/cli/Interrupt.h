#pragma once

class CancelFlag;

// Exit status of a run stopped by Ctrl+C (SIGINT), whatever it had done until then.
constexpr int kSyncInterrupted = 130;

// Makes SIGINT end the program at once with kSyncInterrupted, saying so on standard error. A
// SIGINT that the program was started to ignore stays ignored.
void exitWhenInterrupted();

// From now on the first SIGINT asks the running operation to stop (the flag is set, and the run ends
// as a cancelled one); a second ends the program at once as before. Null: every SIGINT ends it.
void cancelWhenInterrupted(CancelFlag* flag);

// True once a SIGINT asked for a stop, even when the flag it set was cleared since.
bool interruptRequested();

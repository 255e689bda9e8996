#pragma once

// Exit status of a run stopped by Ctrl+C (SIGINT), whatever it had done until then.
constexpr int kSyncInterrupted = 130;

// Makes SIGINT end the program at once with kSyncInterrupted, saying so on standard error. A
// SIGINT that the program was started to ignore stays ignored.
void exitWhenInterrupted();

#pragma once

struct AppState;

// LocalDisplayList := every index of LocalFileList, ascending.
void fillDisplayListAll(AppState& state);

// LocalDisplayList := the indexes of the LocalFileList entries to be uploaded (">" or "N"),
// ascending.
void fillDisplayListToBeUploaded(AppState& state);

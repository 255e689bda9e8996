/*
 * Rebuilds LocalDisplayList as ascending indexes into LocalFileList, either all of them or only
 * those whose Action isToBeUploaded accepts.
 */
#include "engine/DisplayList.h"

#include "engine/AppState.h"

void fillDisplayListAll(AppState& state) {
    const int count = state.LocalFileList.count();
    state.LocalDisplayList.clear();
    // One reservation up front, since the final size is known.
    state.LocalDisplayList.reserve(count);
    for (int i = 0; i < count; ++i)
        state.LocalDisplayList.append(i);
}

void fillDisplayListToBeUploaded(AppState& state) {
    state.LocalDisplayList.clear();
    for (int i = 0; i < state.LocalFileList.count(); ++i) {
        if (isToBeUploaded(state.LocalFileList.at(i).Action))
            state.LocalDisplayList.append(i);
    }
}

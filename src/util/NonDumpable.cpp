/*
 * Clears the dumpable flag with prctl; true when prctl returned zero.
 */
#include "util/NonDumpable.h"

#include <sys/prctl.h>

bool makeProcessNonDumpable() {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

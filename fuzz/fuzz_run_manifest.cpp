// The record of a run inside a backup archive, which may be anything: read back, it names no path
// outside the remote folder, and what it says is written and read again unchanged.
#include "FuzzInput.h"
#include "engine/RunManifest.h"
#include "util/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunManifestContents contents;
    try {
        contents = parseRunManifest(fuzzBytes(data, size));
    } catch (const KestruneError&) {
        return 0;
    }
    for (const RunRecord& record : contents.records) {
        if (record.path.isEmpty() || record.path.startsWith(u'/'))
            __builtin_trap();
        for (const QString& name : record.path.split(u'/')) {
            if (name.isEmpty() || name == u"." || name == u".." || name.contains(QChar(0)))
                __builtin_trap();
        }
    }
    if (!(parseRunManifest(runManifestText(contents)).records == contents.records))
        __builtin_trap();
    return 0;
}

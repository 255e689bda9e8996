// A translated text is a message format from a file: any format with arguments of every kind.
#include "FuzzInput.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    // The format, then after a NUL one byte per argument choosing its kind.
    const qsizetype split = bytes.indexOf('\0');
    const QString format = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    QVariantList arguments;
    const QByteArray kinds = split < 0 ? QByteArray() : bytes.mid(split + 1, 16);
    for (const char kind : kinds) {
        switch (static_cast<unsigned char>(kind) % 7) {
        case 0: arguments.append(QStringLiteral("text")); break;
        case 1: arguments.append(std::numeric_limits<qlonglong>::min()); break;
        case 2: arguments.append(std::numeric_limits<qulonglong>::max()); break;
        case 3: arguments.append(-1); break;
        case 4: arguments.append(1e308); break;
        case 5: arguments.append(-std::numeric_limits<double>::infinity()); break;
        default: arguments.append(QChar(u'x')); break;
        }
    }
    try {
        const QString result = formatMessage(format, arguments);
        // Each placeholder adds at most its bounded width or its argument.
        if (result.size() > (format.size() + 1) * 2048)
            __builtin_trap();
    } catch (const FormatError&) {
    }
    return 0;
}

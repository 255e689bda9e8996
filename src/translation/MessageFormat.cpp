/*
 * Fills printf-like message formats from a list of QVariant arguments, and checks that a
 * translation asks for the same placeholders as its English text. formatMessage and
 * formatPlaceholders both walk the format, skip "%%" through isEscapedPercent and parse each other
 * "%" with readPlaceholder. formatMessage then has convert turn the next argument into text and
 * pads it to the width. Every malformed format or unfit argument ends in invalidFormat, which
 * throws FormatError.
 */
#include "translation/MessageFormat.h"

#include "util/Errors.h"

namespace {

// Marked noreturn, so convert's switch may end in a call to it without returning a value.
[[noreturn]] void invalidFormat(const QString& format) {
    throw FormatError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

// Wider or more precise placeholders are no message: a translated text could otherwise ask for
// gigabytes of padding, or overflow the number it is read into.
constexpr int kMaxWidthOrPrecision = 1024;

// A precision of -1 means no ".precision" was given and a width of 0 means no padding; type stays
// null when the format ends inside the placeholder.
struct Placeholder {
    bool leftJustify = false;
    int width = 0;
    int precision = -1;
    QChar type;
};

bool isIntegral(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isNumeric(const QVariant& value) {
    return isIntegral(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

QString convert(const QString& format, const Placeholder& ph, const QVariant& value) {
    // The type is lowered, so "%X" and "%x" take the same branch and both print upper-case digits.
    switch (ph.type.toLower().unicode()) {
    case u's': {
        if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray &&
            value.typeId() != QMetaType::QChar)
            invalidFormat(format);
        const QString text = value.toString();
        return ph.precision >= 0 ? text.left(ph.precision) : text;
    }
    case u'd': {
        if (!isIntegral(value))
            invalidFormat(format);
        const qlonglong number = value.toLongLong();
        // Negated as unsigned: the smallest 64-bit number has no positive counterpart.
        const qulonglong magnitude = number < 0 ? 0 - static_cast<qulonglong>(number) : static_cast<qulonglong>(number);
        QString digits = QString::number(magnitude);
        // Zero padding goes between sign and digits: -42 with "%.4d" gives "-0042".
        if (ph.precision > digits.size())
            digits = digits.rightJustified(ph.precision, u'0');
        return number < 0 ? u'-' + digits : digits;
    }
    case u'u':
        if (!isIntegral(value))
            invalidFormat(format);
        // Cast to 32 bits, so -1 prints as 4294967295.
        return QString::number(static_cast<quint32>(value.toLongLong()));
    case u'x': {
        if (!isIntegral(value))
            invalidFormat(format);
        QString digits = QString::number(value.toULongLong(), 16).toUpper();
        if (ph.precision > digits.size())
            digits = digits.rightJustified(ph.precision, u'0');
        return digits;
    }
    case u'f':
        if (!isNumeric(value))
            invalidFormat(format);
        // Without a precision two decimals are shown: 3.14159 with "%f" gives "3.14".
        return QString::number(value.toDouble(), 'f', ph.precision >= 0 ? ph.precision : 2);
    default:
        invalidFormat(format);
    }
}

// Reads the digits at i, if any, into value; raises FormatError past kMaxWidthOrPrecision.
void readNumber(const QString& format, qsizetype& i, int& value) {
    while (i < format.size() && format.at(i) >= u'0' && format.at(i) <= u'9') {
        // Checked after every digit, so value never passes 10249 before the throw; "%2000d" fails
        // on reaching 2000.
        value = value * 10 + (format.at(i++).unicode() - u'0');
        if (value > kMaxWidthOrPrecision)
            invalidFormat(format);
    }
}

bool isKnownType(QChar type) {
    return QStringLiteral("sduxf").contains(type.toLower());
}

// Reads the placeholder whose "%" is at i (not "%%"), leaving i on its type character. The type is
// null when the format ends inside the placeholder.
Placeholder readPlaceholder(const QString& format, qsizetype& i) {
    const qsizetype n = format.size();
    Placeholder ph;
    // Steps over the "%"; on return i rests on the type character, and the caller's ++i moves past
    // it.
    ++i;
    if (i < n && format.at(i) == u'-') {
        ph.leftJustify = true;
        ++i;
    }
    readNumber(format, i, ph.width);
    if (i < n && format.at(i) == u'.') {
        ph.precision = 0;
        ++i;
        readNumber(format, i, ph.precision);
    }
    if (i < n)
        ph.type = format.at(i);
    return ph;
}

bool isEscapedPercent(const QString& format, qsizetype i) {
    return i + 1 < format.size() && format.at(i + 1) == u'%';
}

} // namespace

QString formatMessage(const QString& format, const QVariantList& arguments) {
    QString result;
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            result += c;
            continue;
        }
        if (isEscapedPercent(format, i)) {
            result += u'%';
            ++i;
            continue;
        }
        const Placeholder ph = readPlaceholder(format, i);
        // Arguments are taken in order through next; a format needing more than given raises,
        // while surplus arguments are never read.
        if (ph.type.isNull() || next >= arguments.size())
            invalidFormat(format);
        const QString text = convert(format, ph, arguments.at(next++));
        // Width only pads and never cuts: 42 with "%5d" gives "   42", with "%-5d" "42   ".
        result += ph.leftJustify ? text.leftJustified(ph.width) : text.rightJustified(ph.width);
    }
    return result;
}

QString formatPlaceholders(const QString& format) {
    QString types;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) != u'%')
            continue;
        if (isEscapedPercent(format, i)) {
            ++i;
            continue;
        }
        const Placeholder ph = readPlaceholder(format, i);
        // "%d of %s%%" gives "ds", while "%q" or a trailing "%" adds "!". A width over
        // kMaxWidthOrPrecision still raises FormatError here.
        types += !ph.type.isNull() && isKnownType(ph.type) ? ph.type.toLower() : QChar(u'!');
    }
    return types;
}

bool placeholdersMatch(const QString& english, const QString& translated) {
    const QString expected = formatPlaceholders(english);
    // A "!" in the English text means formatMessage could never fill it, so any translation
    // passes.
    return expected.contains(u'!') || formatPlaceholders(translated) == expected;
}

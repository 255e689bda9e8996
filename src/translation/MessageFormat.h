#pragma once

#include <QString>
#include <QVariantList>

// Fills a message format with arguments, in the manner of the classic Format routine:
// %s text, %d signed and %u unsigned integer, %x/%X hexadecimal, %f fixed-point, %% a percent sign;
// each with optional "-" (left-justify), width and ".precision". Arguments are taken in order; an
// argument that the format does not use is ignored. Raises FormatError when an argument is missing
// or does not fit its placeholder, or when the format itself is malformed.
QString formatMessage(const QString& format, const QVariantList& arguments);

// The types of the format's placeholders in order, one letter each ("s", "d", "u", "x", "f"), with
// "!" for a "%" that begins no valid placeholder; "%%" counts as none.
QString formatPlaceholders(const QString& format);

// True when the translation takes the same arguments as the English text: the same placeholder types
// in the same order. An English text that is no valid format (a lone "%") is never filled, so any
// translation of it fits.
bool placeholdersMatch(const QString& english, const QString& translated);

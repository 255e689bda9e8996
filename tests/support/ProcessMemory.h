#pragma once

#include "util/SealedSecret.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A secret that a test searches for in its own process's memory. The test keeps it only masked
// (each byte XORed with a random byte of its own), so that the test's own copy never matches; its
// plain text exists only in wiped buffers.
class MaskedText {
public:
    // A random text of ASCII letters and digits.
    static MaskedText random(int length);

    // Sealed as the program keeps a password; opened only into a wiped buffer on the way.
    SealedSecret sealed() const;
    // The text as hex digits of its bytes (for a server that is told the password).
    QString hex() const;
    int size() const { return static_cast<int>(masked.size()); }

private:
    friend QStringList findInProcessMemory(const MaskedText& text);
    friend class PlantedText;
    QByteArray masked;
    QByteArray mask;
};

// Every place in this process's readable memory that holds the text, as UTF-8 or as UTF-16 (each
// described by its encoding, its address and its mapping); empty when it is nowhere.
QStringList findInProcessMemory(const MaskedText& text);

// The text in plain for as long as the object lives: UTF-8 and UTF-16 in wiped buffers of their
// own, and a QString on the heap that is wiped as it goes. Shows that findInProcessMemory finds what
// is there, in either encoding and in either kind of memory.
class PlantedText {
public:
    explicit PlantedText(const MaskedText& text);
    ~PlantedText();
    PlantedText(const PlantedText&) = delete;
    PlantedText& operator=(const PlantedText&) = delete;

private:
    SecretBuffer utf8;
    SecretBuffer utf16;
    QString onHeap;
};

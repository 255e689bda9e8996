#include "ProcessMemory.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kChunkSize = 1 << 20;
constexpr size_t kPageSize = 4096;

struct Region {
    quintptr start = 0;
    quintptr end = 0;
    QString name;
};

// The readable mappings, as /proc/self/maps lists them. The kernel's own pages (vvar, vsyscall) are
// not memory the program could have written a password into, and cannot all be read.
QList<Region> readableRegions() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    QList<Region> regions;
    if (!maps.open(QIODevice::ReadOnly))
        return regions;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || !fields.at(1).startsWith('r'))
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        Region region;
        region.start = static_cast<quintptr>(range.value(0).toULongLong(nullptr, 16));
        region.end = static_cast<quintptr>(range.value(1).toULongLong(nullptr, 16));
        region.name = fields.size() > 5 ? QString::fromLocal8Bit(fields.at(5)) : QStringLiteral("anonymous");
        if (region.name.startsWith(QStringLiteral("[vvar")) || region.name == u"[vsyscall]")
            continue;
        regions.append(region);
    }
    return regions;
}

// A needle kept masked: byte j of the plain text is masked[j] ^ mask[j], computed only while it is
// compared.
struct MaskedNeedle {
    QString encoding;
    QByteArray masked;
    QByteArray mask;

    bool matchesAt(const unsigned char* data) const {
        for (qsizetype j = 0; j < masked.size(); ++j)
            if ((data[j] ^ static_cast<unsigned char>(mask.at(j))) !=
                static_cast<unsigned char>(masked.at(j)))
                return false;
        return true;
    }
};

// Reads memory of this process through /proc/self/mem, which reports a page that cannot be read
// (a file mapped beyond its end) as an error instead of a crash. Unreadable pages read as zeros.
void readMemory(int memory, unsigned char* into, quintptr address, size_t length) {
    if (::pread(memory, into, length, static_cast<off_t>(address)) == static_cast<ssize_t>(length))
        return;
    for (size_t offset = 0; offset < length; offset += kPageSize) {
        const size_t piece = std::min(kPageSize, length - offset);
        if (::pread(memory, into + offset, piece, static_cast<off_t>(address + offset)) !=
            static_cast<ssize_t>(piece))
            std::memset(into + offset, 0, piece);
    }
}

} // namespace

MaskedText MaskedText::random(int length) {
    static const char letters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QRandomGenerator* random = QRandomGenerator::system();
    MaskedText text;
    for (int i = 0; i < length; ++i) {
        const auto plain = static_cast<unsigned char>(letters[random->bounded(int(sizeof(letters) - 1))]);
        const auto mask = static_cast<unsigned char>(random->bounded(1, 256));
        text.masked.append(static_cast<char>(plain ^ mask));
        text.mask.append(static_cast<char>(mask));
    }
    return text;
}

SealedSecret MaskedText::sealed() const {
    SecretBuffer plain(masked.size());
    for (qsizetype i = 0; i < masked.size(); ++i)
        plain.writable()[i] = static_cast<unsigned char>(masked.at(i) ^ mask.at(i));
    return SealedSecret::fromUtf8(plain.bytes());
}

QString MaskedText::hex() const {
    static const char digits[] = "0123456789abcdef";
    QString text;
    for (qsizetype i = 0; i < masked.size(); ++i) {
        const auto byte = static_cast<unsigned char>(masked.at(i) ^ mask.at(i));
        text.append(QLatin1Char(digits[byte >> 4]));
        text.append(QLatin1Char(digits[byte & 0x0F]));
    }
    return text;
}

PlantedText::PlantedText(const MaskedText& text) : utf8(text.masked.size()), utf16(text.masked.size() * 2) {
    for (qsizetype i = 0; i < text.masked.size(); ++i) {
        const auto plain = static_cast<unsigned char>(text.masked.at(i) ^ text.mask.at(i));
        utf8.writable()[i] = plain;
        utf16.writable()[2 * i] = plain;
        utf16.writable()[2 * i + 1] = 0;
    }
    onHeap = QString::fromUtf8(utf8.bytes());
}

PlantedText::~PlantedText() {
    wipeText(onHeap);
}

QStringList findInProcessMemory(const MaskedText& text) {
    if (text.masked.isEmpty())
        return {};
    // The texts are ASCII: in UTF-16 (little-endian) each byte is followed by a zero byte, masked
    // like the others so that this needle too never matches itself.
    MaskedNeedle utf16{QStringLiteral("UTF-16"), {}, {}};
    for (qsizetype i = 0; i < text.masked.size(); ++i) {
        const char filler = static_cast<char>(QRandomGenerator::system()->bounded(1, 256));
        utf16.masked.append(text.masked.at(i)).append(filler);
        utf16.mask.append(text.mask.at(i)).append(filler);
    }
    const QList<MaskedNeedle> needles{{QStringLiteral("UTF-8"), text.masked, text.mask}, utf16};
    const size_t overlap = static_cast<size_t>(utf16.masked.size()) - 1;

    // The copy of each piece of memory goes into a mapping of its own, left out of the search.
    void* mapped = ::mmap(nullptr, kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {QStringLiteral("no memory to search in")};
    auto* scratch = static_cast<unsigned char*>(mapped);
    const auto scratchStart = reinterpret_cast<quintptr>(scratch);
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0) {
        ::munmap(mapped, kChunkSize);
        return {QStringLiteral("/proc/self/mem cannot be read")};
    }

    std::set<std::pair<quintptr, QString>> found;
    for (const Region& region : readableRegions()) {
        quintptr address = region.start;
        while (address < region.end) {
            if (address >= scratchStart && address < scratchStart + kChunkSize) {
                address = scratchStart + kChunkSize;
                continue;
            }
            quintptr end = std::min<quintptr>(region.end, address + kChunkSize);
            if (address < scratchStart && end > scratchStart)
                end = scratchStart;
            const size_t length = end - address;
            readMemory(memory, scratch, address, length);
            for (const MaskedNeedle& needle : needles) {
                const auto size = static_cast<size_t>(needle.masked.size());
                const auto first = static_cast<unsigned char>(needle.masked.at(0) ^ needle.mask.at(0));
                for (size_t at = 0; at + size <= length;) {
                    const auto* hit = static_cast<const unsigned char*>(
                        std::memchr(scratch + at, first, length - size + 1 - at));
                    if (!hit)
                        break;
                    at = static_cast<size_t>(hit - scratch);
                    if (needle.matchesAt(hit))
                        found.insert({address + at, needle.encoding + QStringLiteral(" in ") + region.name});
                    ++at;
                }
            }
            // The next piece starts a little before this one ended, so that a text across the
            // boundary is seen whole.
            address = end < region.end && length > overlap ? end - overlap : end;
        }
    }
    ::close(memory);
    ::munmap(mapped, kChunkSize);

    QStringList places;
    for (const auto& [address, where] : found)
        places.append(QStringLiteral("%1 at 0x%2").arg(where).arg(address, 0, 16));
    return places;
}

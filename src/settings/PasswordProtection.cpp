#include "settings/PasswordProtection.h"

#include "settings/AppPaths.h"
#include "settings/PrivateFiles.h"
#include "util/Errors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
    Key bytes{};
    ~KeyHolder() { sodium_memzero(bytes.data(), bytes.size()); }
};

void ensureSodium() {
    static const int initResult = sodium_init();
    if (initResult < 0)
        throw FileError(QStringLiteral("The password protection library could not be initialised"));
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

enum class KeyFileState { Missing, Usable, Damaged, Unusable };

// Reads exactly one key's worth of bytes; a regular file of any other size is damaged.
KeyFileState readKeyFile(const QByteArray& path, Key& key) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? KeyFileState::Missing : KeyFileState::Unusable;
    struct stat status {};
    KeyFileState state = KeyFileState::Unusable;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (status.st_size != static_cast<off_t>(key.size()))
            state = KeyFileState::Damaged;
        else if (::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()))
            state = KeyFileState::Usable;
    }
    ::close(fd);
    return state;
}

bool writeAll(int fd, const Key& key) {
    return ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
}

// Makes a fresh key under the final name in one step: it is written completely into a file that is
// created with owner-only rights, then linked into place, so no reader ever sees a partial key and
// no concurrent maker's key is overwritten. Returns false when another process was first.
bool publishNewKey(const QByteArray& path, const Key& key) {
    const QByteArray pending = path + ".new-" + QByteArray::number(::getpid());
    ::unlink(pending.constData());
    const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw FileError(QStringLiteral("Cannot create the password key \"%1\": %2")
                            .arg(QFile::decodeName(pending), systemError(errno)));
    // The umask may have taken away the owner's own rights; the key must stay readable by its owner.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key);
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(pending.constData());
        throw FileError(QStringLiteral("Cannot write the password key \"%1\": %2")
                            .arg(QFile::decodeName(pending), systemError(writeError)));
    }
    const int linkResult = ::link(pending.constData(), path.constData());
    const int linkError = errno;
    ::unlink(pending.constData());
    if (linkResult == 0)
        return true;
    if (linkError == EEXIST)
        return false;
    throw FileError(QStringLiteral("Cannot create the password key \"%1\": %2")
                        .arg(QFile::decodeName(path), systemError(linkError)));
}

// The key and its folder, refused when someone else could have put a key of their own there.
void checkKeyIsPrivate(const QString& fileName) {
    checkPrivatePath(QFileInfo(fileName).path());
    checkPrivatePath(fileName);
}

std::optional<KeyHolder> existingKey() {
    const QString fileName = passwordKeyFileName();
    if (fileName.isEmpty())
        return std::nullopt;
    checkKeyIsPrivate(fileName);
    KeyHolder holder;
    if (readKeyFile(QFile::encodeName(fileName), holder.bytes) != KeyFileState::Usable)
        return std::nullopt;
    return holder;
}

KeyHolder keyForSealing() {
    const QString fileName = passwordKeyFileName();
    if (fileName.isEmpty())
        throw FileError(QStringLiteral("There is no configuration folder for the password key"));
    const QByteArray path = QFile::encodeName(fileName);
    ensurePrivateFolder(QFileInfo(fileName).path());
    // A second round is needed only when another process made the key between our read and our link.
    for (int attempt = 0; attempt < 3; ++attempt) {
        checkPrivatePath(fileName);
        KeyHolder holder;
        switch (readKeyFile(path, holder.bytes)) {
        case KeyFileState::Usable:
            return holder;
        case KeyFileState::Unusable:
            throw FileError(QStringLiteral("Cannot read the password key \"%1\"").arg(fileName));
        case KeyFileState::Damaged:
            // Nothing can have been sealed with a key of the wrong size, so nothing is lost.
            ::unlink(path.constData());
            break;
        case KeyFileState::Missing:
            break;
        }
        randombytes_buf(holder.bytes.data(), holder.bytes.size());
        if (publishNewKey(path, holder.bytes))
            return holder;
    }
    throw FileError(QStringLiteral("Cannot read the password key \"%1\"").arg(fileName));
}

} // namespace

QString passwordKeyFileName() {
    const QString folder = perUserConfigFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("password.key");
}

QString protectPassword(const SealedSecret& password) {
    ensureSodium();
    const KeyHolder key = keyForSealing();
    const SecretBuffer plain = password.open();
    const QByteArrayView message = plain.bytes();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          static_cast<unsigned long long>(message.size()), nonce, key.bytes.data());
    return passwordProtectionMarker.toString() + QString::fromLatin1(sealed.toBase64());
}

SealedSecret unprotectPassword(const QString& stored) {
    if (!stored.startsWith(passwordProtectionMarker))
        return SealedSecret(stored);
    ensureSodium();
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(passwordProtectionMarker.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!decoded || decoded.decoded.size() < overhead)
        return SealedSecret();
    const std::optional<KeyHolder> key = existingKey();
    if (!key)
        return SealedSecret();
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    SecretBuffer message(decoded.decoded.size() - overhead);
    if (crypto_secretbox_open_easy(message.writable(), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(decoded.decoded.size()) -
                                       crypto_secretbox_NONCEBYTES,
                                   nonce, key->bytes.data()) != 0)
        return SealedSecret();
    return SealedSecret::fromUtf8(message.bytes());
}

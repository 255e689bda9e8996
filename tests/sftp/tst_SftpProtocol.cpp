// The reader of what an SFTP server sends: packets cut from a stream however it arrives, and every
// length and count checked against the bytes that came.
#include "sftp/SftpProtocol.h"

#include <QTest>

using namespace sftp;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QByteArray u32(std::uint32_t value) {
    // Keeps what follows the first five bytes of the finished frame (four of length, one of type,
    // laid out as packet() below does), so the value comes out in the same byte order the writer
    // uses everywhere.
    return Writer::init(value).finish().mid(5);
}

QByteArray str(const QByteArray& bytes) {
    return u32(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

// A packet as a server frames it: length, type, request id, body.
QByteArray packet(std::uint8_t type, std::uint32_t id, const QByteArray& body) {
    const QByteArray inner = QByteArray(1, static_cast<char>(type)) + u32(id) + body;
    return u32(static_cast<std::uint32_t>(inner.size())) + inner;
}

// The version reply has no request id.
QByteArray versionPacket(const QByteArray& body) {
    const QByteArray inner = QByteArray(1, static_cast<char>(fxpVersion)) + body;
    return u32(static_cast<std::uint32_t>(inner.size())) + inner;
}

// Throws logic_error rather than ProtocolViolation, so a refusal row whose bytes do not frame
// exactly one packet fails its QVERIFY_THROWS_EXCEPTION instead of passing by accident.
Packet only(const QByteArray& bytes) {
    PacketStream stream;
    stream.append(bytes);
    std::optional<Packet> taken = stream.take();
    if (!taken || stream.bufferedBytes() != 0)
        throw std::logic_error("not exactly one packet");
    return *taken;
}

// Flags, then size as two words (high 0, low 12), permissions with the regular-file type bits,
// then atime and mtime in that order, which is why mtime reads back as 1700000001.
const QByteArray fileAttributes = u32(attrSize | attrPermissions | attrAcModTime) + u32(0) + u32(12) +
                                  u32(0100644) + u32(1700000000) + u32(1700000001);

} // namespace

class SftpProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void cutsPacketsFromAnyPieces();
    void readsReplies();
    void refusesWhatDoesNotAddUp_data();
    void refusesWhatDoesNotAddUp();
    void namesAreUtf8OrNothing_data();
    void namesAreUtf8OrNothing();
    void writesAttributesAsRead();
};

void SftpProtocolTest::cutsPacketsFromAnyPieces() {
    const QByteArray version = versionPacket(u32(3));
    const QByteArray bytes = version + packet(fxpStatus, 7, u32(fxOk) + str("Success") + str("")) +
                             packet(fxpData, 8, str(QByteArray(300, 'd')));
    // A piece of 1 splits every field at every byte boundary, 3 and 64 split in between, and the
    // whole buffer delivers all three packets in one append.
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(64), bytes.size()}) {
        PacketStream stream;
        QList<Packet> packets;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            stream.append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            // One append can complete several packets, so take() is drained until it returns
            // nothing before the next piece goes in.
            while (std::optional<Packet> taken = stream.take())
                packets << *taken;
        }
        QCOMPARE(packets.size(), 3);
        QCOMPARE(parseVersion(packets[0]).version, 3u);
        QCOMPARE(packets[1].id, 7u);
        QCOMPARE(parseStatus(packets[1]).message, QStringLiteral("Success"));
        QCOMPARE(packets[2].id, 8u);
        // 300 bytes is under the 32768 asked for, so the data is accepted whole.
        QCOMPARE(parseData(packets[2], 32768), QByteArray(300, 'd'));
        QCOMPARE(stream.bufferedBytes(), 0);
    }
}

void SftpProtocolTest::readsReplies() {
    const QByteArray version = versionPacket(u32(3) + str("posix-rename@openssh.com") + str("1") +
                                             str("statvfs@openssh.com") + str("2"));
    const Version parsed = parseVersion(only(version));
    QVERIFY(parsed.offers("posix-rename@openssh.com"));
    // A name only counts as offered when it matches in full; a prefix of it is not enough.
    QVERIFY(!parsed.offers("posix-rename"));
    QCOMPARE(parsed.extensions.size(), 2);

    // A status from a server of the oldest kind: the code alone.
    QCOMPARE(parseStatus(only(packet(fxpStatus, 1, u32(fxNoSuchFile)))).code, std::uint32_t(fxNoSuchFile));

    // Two entries, each a name, a long name and attributes; the second has the link type bits, one
    // extended pair and no size flag, so has(attrSize) is false.
    const QList<Name> names = parseNames(only(packet(
        fxpName, 2,
        u32(2) + str("index.html") + str("-rw-r--r-- ...") + fileAttributes + str("up") + str("") +
            u32(attrPermissions | attrExtended) + u32(0120777) + u32(1) + str("vendor@x") + str("value"))));
    QCOMPARE(names.size(), 2);
    QCOMPARE(names[0].text, std::optional<QString>(QStringLiteral("index.html")));
    QCOMPARE(names[0].attributes.size, 12u);
    QVERIFY(names[0].attributes.isRegularFile());
    QCOMPARE(names[0].attributes.mtime, 1700000001u);
    QVERIFY(names[1].attributes.isLink());
    QVERIFY(!names[1].attributes.has(attrSize));
}

void SftpProtocolTest::refusesWhatDoesNotAddUp_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    // Only a type byte follows, so the refusal has to come from the declared length as take()
    // reads it; waiting for the rest would end in only()'s logic_error and fail the row.
    QTest::newRow("a packet over the cap")
        << u32(kMaxPacketBytes + 1) + QByteArray(1, char(fxpData)) << int(fxpData);
    QTest::newRow("an empty packet") << u32(0) << int(fxpStatus);
    // A length of 3 holds the type and two bytes, fewer than the four of a request id.
    QTest::newRow("a reply without its id")
        << u32(3) + QByteArray(1, char(fxpStatus)) + "ab" << int(fxpStatus);
    QTest::newRow("a string past the end")
        << packet(fxpStatus, 1, u32(fxFailure) + u32(100) + "short") << int(fxpStatus);
    QTest::newRow("more names than the packet holds")
        << packet(fxpName, 1, u32(1000) + str("a") + str("") + u32(0)) << int(fxpName);
    QTest::newRow("more names than any folder reply")
        << packet(fxpName, 1, u32(kMaxNamesPerReply + 1) + QByteArray(12 * (kMaxNamesPerReply + 1), '\0'))
        << int(fxpName);
    // attrSize calls for an 8-byte size, and only 4 bytes follow the flags.
    QTest::newRow("attributes cut short") << packet(fxpAttrs, 1, u32(attrSize) + u32(0)) << int(fxpAttrs);
    QTest::newRow("too many extended attributes")
        << packet(fxpAttrs, 1, u32(attrExtended) + u32(kMaxExtensions + 1)) << int(fxpAttrs);
    QTest::newRow("a handle over 256 bytes")
        << packet(fxpHandle, 1, str(QByteArray(257, 'h'))) << int(fxpHandle);
    QTest::newRow("more data than asked for")
        << packet(fxpData, 1, str(QByteArray(32769, 'd'))) << int(fxpData);
    // A well-formed handle reply is refused because parseStatus is called on it.
    QTest::newRow("a handle where a status is due") << packet(fxpHandle, 1, str("h")) << int(fxpStatus);
}

void SftpProtocolTest::refusesWhatDoesNotAddUp() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QVERIFY_THROWS_EXCEPTION(ProtocolViolation, {
        const Packet taken = only(bytes);
        switch (expected) {
        case fxpStatus:
            parseStatus(taken);
            break;
        case fxpName:
            parseNames(taken);
            break;
        case fxpAttrs:
            parseAttrs(taken);
            break;
        case fxpHandle:
            parseHandle(taken);
            break;
        default:
            // The default branch covers the fxpData rows, with 32768 as the most data asked for.
            parseData(taken, 32768);
            break;
        }
    });
}

void SftpProtocolTest::namesAreUtf8OrNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("ASCII") << QByteArray("page.html") << std::optional(QStringLiteral("page.html"));
    QTest::newRow("UTF-8") << QByteArray("ko\xc5\xa1\xc3\xadk") << std::optional(QStringLiteral("košík"));
    // A mark at the start belongs to the name: dropping it would name another file.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfx")
                                     << std::optional(QStringLiteral("\ufeffx"));
    // These bytes are not valid UTF-8, so text is empty while bytes still hold the name as sent.
    QTest::newRow("Latin-1") << QByteArray("ko\xb9\xed"
                                           "k")
                             << std::optional<QString>();
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << std::optional<QString>();
    QTest::newRow("cut sequence") << QByteArray("a\xc5") << std::optional<QString>();
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << std::optional<QString>();
}

void SftpProtocolTest::namesAreUtf8OrNothing() {
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, expected);
    // One entry with an empty long name and flags 0, so the name is the only thing under test.
    const QList<Name> names = parseNames(only(packet(fxpName, 1, u32(1) + str(bytes) + str("") + u32(0))));
    QCOMPARE(names.size(), 1);
    QCOMPARE(names[0].text, expected);
    // The raw bytes come back unchanged in every row, whether text was decoded or left empty.
    QCOMPARE(names[0].bytes, bytes);
}

void SftpProtocolTest::writesAttributesAsRead() {
    Attributes written;
    // attrExtended is set with no extended pairs given.
    written.flags = attrPermissions | attrAcModTime | attrExtended;
    written.permissions = 0640;
    written.atime = 1;
    // The highest 32-bit value checks that mtime keeps its top bit through writing and reading.
    written.mtime = 0xFFFFFFFFu;
    const QByteArray bytes = Writer(fxpSetstat, 9).string("/a").attributes(written).finish();
    const Packet taken = only(bytes);
    QCOMPARE(taken.type, std::uint8_t(fxpSetstat));
    QCOMPARE(taken.id, 9u);
    Reader reader(taken.body);
    QCOMPARE(reader.string(), QByteArray("/a"));
    const Attributes read = readAttributes(reader);
    // Nothing is left over, so the reader took exactly what the writer put out.
    QVERIFY(reader.atEnd());
    // Nothing this client has to say goes in the extended part: the flag is not sent.
    QCOMPARE(read.flags, std::uint32_t(attrPermissions | attrAcModTime));
    QCOMPARE(read.permissions, 0640u);
    QCOMPARE(read.mtime, 0xFFFFFFFFu);
}

QTEST_GUILESS_MAIN(SftpProtocolTest)
#include "tst_SftpProtocol.moc"

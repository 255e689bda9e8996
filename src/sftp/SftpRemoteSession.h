#pragma once

#include "remote/RemoteSession.h"
#include "sftp/SftpClient.h"
#include "sftp/SftpError.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A connection to an SFTP server as the engine sees every server (RemoteSession). SFTP has no
// current folder: the session keeps the working folder itself and sends every path in full. What
// the client raises (SftpError) is turned into FtpError of the kinds the engine already tells apart,
// so that a reconnection, a refused step and a lost connection are handled as over FTP: a refused
// request is a permanent refusal (a reply code of the 5xx class), a client left unusable is a lost
// connection.
class SftpRemoteSession : public RemoteSession {
public:
    SftpRemoteSession(Translator& translator, UserInterface& ui, TFTPConnectionParams settings);
    ~SftpRemoteSession() override;

    void Execute() override;
    void close() override;
    bool isConnected() const override { return client && client->isOpen(); }
    // Everything over SSH is.
    bool isEncrypted() const override { return isConnected(); }
    TFTPConnectionState FTPConnectionState() const override { return state; }
    const QString& FTErrorMessage() const override { return errorMessage; }
    TFTPConnectionState failedStep() const override { return failedAt; }
    FtpErrorKind failureKind() const override { return failedKind; }
    const QString& loginFolder() const override { return loginFolder_; }
    QString serverGreeting() const override { return banner; }
    QString encryptionShown(Translator& translator) const override;
    QString describeError(const FtpError& error, Translator& translator) const override;
    qint64 idleMilliseconds() const override { return lastHeard.isValid() ? lastHeard.elapsed() : -1; }
    bool answers(int timeoutMs) override;

    const TFTPConnectionParams& FTPConnectionParams() const override { return params; }
    bool usesSettings(const TFTPConnectionParams& other) const override;
    qint32 serverPort() const override { return params.Port <= 0 ? kDefaultSftpPort : params.Port; }

    // SSH servers show host keys, never certificates.
    void setCertificateGate(CertificateGate*) override {}
    void setHostKeyGate(HostKeyGate* gate) override { hostKeyGate = gate; }
    void setNotice(std::function<void(const QString&)> notice) override { noticeSink = std::move(notice); }
    // The client tells an unreachable host from one that refuses by itself.
    void setEchoRequest(EchoRequest) override {}
    // The sibling takes exactly the host key this session was shown, without a question.
    std::unique_ptr<RemoteSession> makeSibling(Translator& siblingTranslator,
                                               UserInterface& siblingUi) override;
    void setGreetingLimit(int milliseconds) override { greetingLimitMs = milliseconds; }
    // The client is no QObject: whichever thread calls it next owns it.
    void handOverToThread(QThread*) override {}
    void setCancelFlag(const CancelFlag* flag) override;
    const CancelFlag* cancelFlag() const override { return cancel; }
    void setTransferProgress(TransferProgress progress) override;
    const ServerCapabilities& capabilities() const override { return *serverCapabilities; }

    QString currentFolder() override { return workingFolder; }
    void enterFolder(const QString& path) override;
    void enterParentFolder() override;
    // SFTP version 3 names no identity of a folder; its real path stands in for one.
    bool listingIdentifiesFolders() const override { return false; }
    FolderContents listFolder(const QString& path, ListingTimes times = ListingTimes::local) override;
    // The times of an SFTP listing are UTC seconds, turned into local time as it is read.
    void settleListingTimes(QList<RemoteListItem>&, const QString&) override {}
    void makeFolder(const QString& path) override;
    void deleteFolder(const QString& path) override;

    void storeSafely(const StoredFile& file, const StoreReport& report) override;
    void storeDirectly(const StoredFile& file, const StoreReport& report) override;
    void fetchFile(const QString& remotePath, const QString& localPath) override;
    qint64 fileSize(const QString& path) override;
    QDateTime modificationTime(const QString& path) override;
    void setModificationTime(const QString& path, const QDateTime& time) override;
    bool setMode(const QString& path, int mode) override;
    void rename(const QString& from, const QString& to) override;
    void deleteFile(const QString& path) override;

    // The path as the server gets it: absolute, "." and ".." taken away.
    QString absolute(const QString& path) const;

private:
    void connectAndEnterFolder();
    void login(SftpClient& sftp) const;
    void removeAfterCancel(const QString& path);
    // The user's sentence for a failed Execute, from how far it got and what ended it.
    void classifyFailure(const FtpError& error);
    static QString describeSentence(const FtpError& error, Translator& translator);
    // Runs a step of the client; its SftpError leaves as FtpError.
    template <typename Step> auto run(Step step) -> decltype(step(std::declval<SftpClient&>()));
    SftpClient& openClient();
    void renameOver(const QString& from, const QString& to, const StoredFile& file,
                    const StoreReport& report);
    void removeQuietly(const QString& path);

    Translator& translator;
    UserInterface& ui;
    TFTPConnectionParams params;
    SealedSecret password;
    std::unique_ptr<SftpClient> client;
    TFTPConnectionState state = FCUnnknown;
    TFTPConnectionState failedAt = FCUnnknown;
    FtpErrorKind failedKind = FtpErrorKind::serverReply;
    // What the client said ended the last Execute, when it was the client.
    std::optional<SftpErrorKind> sftpFailure;
    QString errorMessage;
    QString loginFolder_ = QStringLiteral("/");
    QString workingFolder = QStringLiteral("/");
    QString banner;
    QString cipherName;
    QElapsedTimer lastHeard;
    int greetingLimitMs = 0;
    const CancelFlag* cancel = nullptr;
    TransferProgress progress;
    std::function<void(const QString&)> noticeSink;
    HostKeyGate* hostKeyGate = nullptr;
    // Passes the client's question on to the session's gate and notes that it was asked: a key
    // refused without a question is one that known_hosts holds another key for.
    class AskedGate : public HostKeyGate {
    public:
        HostKeyGate* gate = nullptr;
        bool asked = false;
        bool accept(const PresentedHostKey& presented) override {
            asked = true;
            return gate && gate->accept(presented);
        }
        HostKeyRefusal lastRefusal() const override { return gate ? gate->lastRefusal() : HostKeyRefusal{}; }
    };
    AskedGate askedGate;
    // A sibling's gate: the key its parent was shown, nothing else.
    std::unique_ptr<HostKeyGate> recordedGate;
    // The key the run took for this server (shown to this session, or to the one it is a sibling
    // of): the only one a sibling accepts.
    std::optional<PresentedHostKey> runKey;
    // Shared with the siblings; the record guards itself.
    std::shared_ptr<ServerCapabilities> serverCapabilities = std::make_shared<ServerCapabilities>();
};

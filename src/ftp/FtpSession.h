#pragma once

#include "ftp/FtpClient.h"
#include "ftp/IcmpEcho.h"
#include "remote/RemoteSession.h"
#include "settings/AppSettings.h"
#include "util/Errors.h"
#include "util/SealedSecret.h"

#include <QString>
#include <functional>
#include <memory>

class KestruneError;
class Translator;
class UserInterface;

// A connection to an FTP server as the engine sees every server (RemoteSession): the client, the
// settings it was made with, how far the connection attempt got, and the error lines gathered since
// the caller last took them. Each connection check makes a new session.
class TFTPNonThrd : public RemoteSession {
public:
    // True when the host answers one ICMP echo request within the reply timeout.
    static bool ping(const QString& pURI);

    // An unconnected session with empty settings.
    TFTPNonThrd(Translator& translator, UserInterface& ui);
    // A session for these settings; nothing is sent until Execute.
    TFTPNonThrd(Translator& translator, UserInterface& ui, TFTPConnectionParams pFTPConnectionParams);
    ~TFTPNonThrd() override;

    void Execute() override;
    void close() override { client.disconnectFromHost(); }
    bool isConnected() const override { return client.isConnected(); }

    // A listing of the folder, kept by the client as its DirectoryListing. False, with an error line
    // added, when it fails.
    bool getFTPList(const QString& pFolderName);
    // The times of a listing of the folder that another connection made, turned into local time on
    // this one (FtpClient::convertListingTimes). False, with an error line added, when it fails.
    bool convertListingTimes(QList<FtpListItem>& items, const QString& pFolderName);
    // The gathered error lines; the session forgets them.
    QString getErrorMessage();
    bool ChangeDir(const QString& pFolderName);
    // One level up (CDUP).
    bool ChangeDirRoot();

    FtpClient& iFTP() { return client; }
    const TFTPConnectionParams& FTPConnectionParams() const override { return params; }
    // Compared without keeping an open copy of the sealed password.
    bool usesSettings(const TFTPConnectionParams& other) const override;
    const SealedSecret& sealedPassword() const { return password; }
    qint32 serverPort() const override;
    TFTPConnectionState FTPConnectionState() const override { return state; }
    const QString& FTErrorMessage() const override { return errorMessage; }
    // FCConnecting also when a greeting came but was not accepted.
    TFTPConnectionState failedStep() const override { return failedAt; }
    FtpErrorKind failureKind() const override { return failedKind; }
    const QString& loginFolder() const override { return loginFolder_; }
    QString serverGreeting() const override { return client.greeting(); }
    // The TLS version of the control connection, which the data connections share.
    QString encryptionShown(Translator& translator) const override;
    QString describeError(const FtpError& error, Translator& translator) const override;
    qint64 idleMilliseconds() const override { return client.msSinceLastReply(); }
    // NOOP.
    bool answers(int timeoutMs) override { return client.answersNoop(timeoutMs); }

    void setCertificateGate(CertificateGate* gate) override { certificateGate = gate; }
    // FTP servers show certificates, never host keys.
    void setHostKeyGate(HostKeyGate*) override {}
    // What the run learnt about encryption, shared with the run's other sessions; the session keeps
    // its own when none is given.
    void setTlsRunRecord(TlsRunRecord* record) { tlsRunRecord = record; }
    void setNotice(std::function<void(const QString&)> notice) override { noticeSink = std::move(notice); }
    // The sibling keeps the same TLS run record (the client's own when the session was given none),
    // and takes exactly the certificate the run's connections were shown for the host, without a
    // question (any other is refused).
    std::unique_ptr<RemoteSession> makeSibling(Translator& siblingTranslator,
                                               UserInterface& siblingUi) override;
    bool isEncrypted() const override { return client.isEncrypted(); }
    // Ping by default.
    void setEchoRequest(EchoRequest echo) override { echoRequest = std::move(echo); }
    void setGreetingLimit(int milliseconds) override {
        client.setGreetingTimeout(milliseconds > 0 ? milliseconds : FtpControlConnection::kReadTimeoutMs);
    }
    void handOverToThread(QThread* thread) override { client.moveToThread(thread); }
    void setCancelFlag(const CancelFlag* flag) override { client.setCancelFlag(flag); }
    const CancelFlag* cancelFlag() const override { return client.cancelFlag(); }
    void setTransferProgress(TransferProgress progress) override {
        client.setTransferProgress(std::move(progress));
    }
    const ServerCapabilities& capabilities() const override { return *client.capabilities(); }

    QString currentFolder() override { return client.currentDir(); }
    void enterFolder(const QString& path) override { client.ChangeDir(path); }
    void enterParentFolder() override { client.ChangeDirUp(); }
    // MLSD names every item's identity; LIST does not.
    bool listingIdentifiesFolders() const override { return client.features().mlst; }
    FolderContents listFolder(const QString& path, ListingTimes times = ListingTimes::local) override;
    void settleListingTimes(QList<RemoteListItem>& items, const QString& path) override;
    void makeFolder(const QString& path) override { client.MakeDir(path); }
    void deleteFolder(const QString& path) override;

    void storeSafely(const StoredFile& file, const StoreReport& report) override;
    void storeDirectly(const StoredFile& file, const StoreReport& report) override;
    void fetchFile(const QString& remotePath, const QString& localPath) override {
        client.Get(remotePath, localPath);
    }
    qint64 fileSize(const QString& path) override { return client.size(path); }
    QDateTime modificationTime(const QString& path) override { return client.modificationTime(path); }
    void setModificationTime(const QString& path, const QDateTime& time) override {
        client.SetModTime(path, time);
    }
    bool setMode(const QString& path, int mode) override { return client.siteChmod(path, mode); }
    void rename(const QString& from, const QString& to) override { client.Rename(from, to); }
    void deleteFile(const QString& path) override { client.Delete(path); }

private:
    void connectAndEnterFolder();
    void rememberLoginFolder();
    void classifyFailure(const KestruneError& error);
    bool recordFailure(const KestruneError& error, const QString& operation);
    void renameOver(const QString& from, const QString& to, const QString& shownTo, bool targetExists,
                    const StoreReport& report);
    void removeQuietly(const QString& remotePath);
    static bool refusesRenameOver(const FtpError& error, const QString& refusedVerb);
    void noteRenameOverRefused(const QString& shownTo, const StoreReport& report);
    void deleteThenRename(const QString& from, const QString& to);
    void finishInOneBatch(const QString& temporary, const StoredFile& file, const StoreReport& report);

    Translator& translator;
    UserInterface& ui;
    FtpClient client;
    TFTPConnectionParams params;
    SealedSecret password;
    TFTPConnectionState state = FCUnnknown;
    TFTPConnectionState failedAt = FCUnnknown;
    FtpErrorKind failedKind = FtpErrorKind::serverReply;
    QString errorMessage;
    QString loginFolder_ = QStringLiteral("/");
    EchoRequest echoRequest = &TFTPNonThrd::ping;
    // Passes the client's question on to the session's gate and notes that it was asked: a
    // certificate refused without a question differs from the one this run saw on the server.
    class AskedGate : public CertificateGate {
    public:
        CertificateGate* gate = nullptr;
        bool asked = false;
        bool accept(const PresentedCertificate& presented) override {
            asked = true;
            return gate && gate->accept(presented);
        }
        CertificateRefusal lastRefusal() const override { return gate ? gate->lastRefusal() : CertificateRefusal{}; }
    };

    CertificateGate* certificateGate = nullptr;
    AskedGate askedGate;
    // A sibling's gate: the certificate the run recorded, nothing else.
    std::unique_ptr<CertificateGate> recordedGate;
    TlsRunRecord* tlsRunRecord = nullptr;
    std::function<void(const QString&)> noticeSink;
};

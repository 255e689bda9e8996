#pragma once

#include "ftp/FtpClient.h"
#include "ftp/FtpConnectionState.h"
#include "ftp/IcmpEcho.h"
#include "settings/AppSettings.h"
#include "util/Errors.h"
#include "util/SealedSecret.h"

#include <QString>
#include <functional>
#include <memory>

class KestruneError;
class Translator;
class UserInterface;

// The program's one connection to the FTP server: the client, the settings it was made with, how far
// the connection attempt got, and the error lines gathered since the caller last took them. Each
// connection attempt is a new session.
class TFTPNonThrd {
public:
    // True when the host answers one ICMP echo request within the reply timeout.
    static bool ping(const QString& pURI);

    // An unconnected session with empty settings.
    TFTPNonThrd(Translator& translator, UserInterface& ui);
    // A session for these settings; nothing is sent until Execute.
    TFTPNonThrd(Translator& translator, UserInterface& ui, TFTPConnectionParams pFTPConnectionParams);
    TFTPNonThrd(const TFTPNonThrd&) = delete;
    TFTPNonThrd& operator=(const TFTPNonThrd&) = delete;
    ~TFTPNonThrd();

    // Connects, logs in and changes into the remote folder. A failure on the way does not leave as an
    // exception: it ends in FTPConnectionState, with the user's sentence in FTErrorMessage. A cancel
    // (the client's flag) ends it as FCConnectionFailed at once, closed, without a sentence of its own:
    // the caller knows it cancelled.
    void Execute();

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
    // The settings the session was made with, the password left out: the session keeps that only
    // sealed (sealedPassword).
    const TFTPConnectionParams& FTPConnectionParams() const { return params; }
    // True when the session was made with these settings, the password included (compared without
    // keeping an open copy of the sealed one).
    bool usesSettings(const TFTPConnectionParams& other) const;
    const SealedSecret& sealedPassword() const { return password; }
    TFTPConnectionState FTPConnectionState() const { return state; }
    const QString& FTErrorMessage() const { return errorMessage; }
    // After a failed Execute: how far it got (FCConnecting: no greeting yet, or none accepted;
    // FCConnected: the login was refused; FCUserLogged: logged in, the remote folder failed) and what
    // kind of failure ended it, so that a caller can tell a server that refused from one that stayed
    // silent. FCUnnknown after a successful one.
    TFTPConnectionState failedStep() const { return failedAt; }
    FtpErrorKind failureKind() const { return failedKind; }
    // The folder the server put the login in, when no remote folder was set ("/" when unknown).
    const QString& loginFolder() const { return loginFolder_; }

    // Who decides about a certificate the system does not trust; null (the default) refuses it.
    void setCertificateGate(CertificateGate* gate) { certificateGate = gate; }
    // What the run learnt about encryption, shared with the run's other sessions; the session keeps
    // its own when none is given.
    void setTlsRunRecord(TlsRunRecord* record) { tlsRunRecord = record; }
    // Where the client's notices go (untranslated lines for the activity log).
    void setNotice(std::function<void(const QString&)> notice) { noticeSink = std::move(notice); }
    // One more session to the same server with these settings and password (still sealed) and the
    // same TLS run record (the client's own when the session was given none), not connected yet, for
    // an operation that works over several connections. Its gate, notices and echo request are the
    // caller's to set: an extra connection answers for itself.
    std::unique_ptr<TFTPNonThrd> makeSibling(Translator& siblingTranslator, UserInterface& siblingUi);
    // True when the connection is TLS.
    bool isEncrypted() const { return client.isEncrypted(); }

    // How the session asks whether an unreachable host answers at all; ping by default.
    void setEchoRequest(EchoRequest echo) { echoRequest = std::move(echo); }

private:
    void connectAndEnterFolder();
    void rememberLoginFolder();
    void classifyFailure(const KestruneError& error);
    bool recordFailure(const KestruneError& error, const QString& operation);
    void appendErrorMessage(const QString& message, const QString& replyCode, const QString& operation);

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
    TlsRunRecord* tlsRunRecord = nullptr;
    std::function<void(const QString&)> noticeSink;
};

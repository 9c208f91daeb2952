#pragma once

#include <QString>

namespace fendal {

// Deployment settings: read once from "settings.json" in the documents folder (or the file named by
// $TESSBON_SETTINGS), then from TESSBON_* environment variables. Every default is the product's value.
struct Settings {
    QString apiHost = QStringLiteral("api.tessbon.com");
    // Full base address override ("http://127.0.0.1:8080/api/"), for the local stand-in backend.
    QString apiBaseUrl;

    QString pubnubPublishKey;
    QString pubnubSubscribeKey;
    QString pubnubCipherKey;
    QString pubnubOrigin = QStringLiteral("ps.pndsn.com");

    QString agoraAppId;

    // Key texts of the encrypted stores; changing them makes existing stores unreadable.
    QString messageKeyText = QStringLiteral("tessbon_message_key");
    QString userKeyText = QStringLiteral("tessbon_user_key");
    int keyFillerByte = '0';

    // Ceiling of an API reply's body: far above any reply the server sends, low enough that a
    // misbehaving server cannot fill the memory. File downloads have their own streamed path.
    qint64 apiReplyMaxBytes = 32LL * 1024 * 1024;

    // "https://<apiHost>/api/" unless overridden.
    QString baseUrl() const;

    static Settings load();
    // The settings of this process (loaded at first use; tests may replace them).
    static Settings &current();
};

// Periods and time-outs, in milliseconds. Tests shorten them; the defaults are the product's.
struct Timings {
    int httpTimeoutMs = 15000;
    int uploadTimeoutMs = 120000;
    int httpRetryDelayMs = 1000;
    int slowRequestMinMs = 3000;
    int slowRequestMaxMs = 60000;
    // Realtime service: the long poll's read limit, every other request's limit, and the
    // subscribe back-off (base doubled per retry, plus up to the jitter, never over the maximum).
    int pubnubSubscribeTimeoutMs = 300000;
    int pubnubRequestTimeoutMs = 10000;
    int pubnubRetryBaseDelayMs = 1000;
    int pubnubRetryJitterMs = 1000;
    int pubnubRetryMaxDelayMs = 150000;
    // Realtime connection check: the check period while connected and otherwise, the heartbeat
    // probe's limit, the age in whole seconds past which a heartbeat counts as lost, and the
    // first probe after subscribing.
    int pubnubCheckConnectedMs = 10000;
    int pubnubCheckDisconnectedMs = 5000;
    int pubnubProbeTimeoutMs = 8000;
    int pubnubHeartbeatMaxAgeSeconds = 20;
    int pubnubFirstProbeDelayMs = 1000;
    // The desktop scan login's next poll after a reply, and the presence signal's period.
    int pcLoginPollMs = 5000;
    int presenceSignalMs = 20000;
    // Offline catch-up: the retry of a failed whole catch-up and of a failed channel page, and the
    // quiet time after a connectivity change before it is acted on.
    int catchUpRetryMs = 5000;
    int catchUpChannelRetryMs = 2000;
    int connectivityDebounceMs = 300;
    // How long a video may take to yield the first frame of its thumbnail.
    int videoThumbnailTimeoutMs = 15000;
    // Downloads of message files: connection and receive limits; a finished progress entry's life.
    int downloadConnectTimeoutMs = 15000;
    int downloadReceiveTimeoutMs = 300000;
    int finishedProgressKeepMs = 500;

    static Timings &current();
};

// Folder of everything this installation keeps: $TESSBON_HOME, else the platform's app-data folder.
QString documentsDir();

} // namespace fendal

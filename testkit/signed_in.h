#pragma once

#include "config/fendal.h"
#include "voice_call/rtc/rtc_engine.h"

#include <QString>
#include <memory>
#include <optional>

namespace testkit {

// Who the instance is signed in as; an empty text is left unset.
struct SignedInUser {
    qint64 userId = 1001;
    QString uuid = QStringLiteral("me-uuid");
    QString token;
    QString channel;
    std::optional<qint64> randomUid;
    QString nickName;
};

// Where the instance talks to; the default server address refuses every connection.
struct InstanceOptions {
    QString apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/");
    fendal::PubNubConfig pubNubConfig;
    fendal::ErrorMap errorMap;
};

// A main-account instance with the user's data set as a login leaves it; its calls run on
// `rtcEngine` when one is given.
std::unique_ptr<fendal::Fendal> signedInInstance(const SignedInUser &user = {}, const InstanceOptions &options = {},
                                                 std::unique_ptr<fendal::rtc::IRtcEngine> rtcEngine = nullptr);

// Signs the instance in as another user (only the fields that are set).
void signIn(fendal::Fendal &instance, const SignedInUser &user);

// Destroys the instance (stores closed first, as its owner does) and lets queued work run out.
void destroyInstance(std::unique_ptr<fendal::Fendal> &instance);

} // namespace testkit

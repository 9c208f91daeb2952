#pragma once

#include "testkit/fake_api_server.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace testkit {

// The server's file storage: single-request and chunked uploads are kept in a folder and served
// back at "<api base>files/<name>" with Range and If-Range (validators: an ETag and the time of
// the last change), so a sent file can be downloaded again. Stored names are random (128 bits):
// an address is only known to whom the server gave it.
class FakeFileStore {
public:
    // `folder` is made when missing; `baseUrl` is the API server's ("<...>/api/").
    FakeFileStore(QString folder, QString baseUrl);
    // A store answering the upload paths and "files/" on `api`.
    static std::shared_ptr<FakeFileStore> install(FakeApiServer &api, const QString &folder);

    QString folder() const { return m_folder; }
    int storedFiles() const { return m_stored; }
    QString urlOf(const QString &name) const { return m_base + name; }
    // Keeps a file under its own name (a plain base name) for serving; false when it cannot.
    bool put(const QString &name, const QByteArray &bytes);

    ApiReply uploadImage(const ApiRequest &request);
    ApiReply uploadChunk(const ApiRequest &request);
    // "files/<name>": the file, whole or from a byte offset.
    ApiReply serve(const ApiRequest &request) const;

private:
    ApiReply stored(const QString &name);
    QString freshName(const QString &fileName) const;

    QString m_folder;
    QString m_base;
    int m_stored = 0;
};

} // namespace testkit

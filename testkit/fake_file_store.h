#pragma once

#include <QString>
#include <memory>

namespace testkit {

class FakeApiServer;

// The server's file storage: single-request and chunked uploads are kept in a folder and served
// back at "<api base>files/<name>" with Range and If-Range (validators: an ETag and the time of
// the last change), so a sent file can be downloaded again.
class FakeFileStore {
public:
    // `folder` is made when missing.
    static std::shared_ptr<FakeFileStore> install(FakeApiServer &api, const QString &folder);

    QString folder() const { return m_folder; }
    int storedFiles() const { return m_stored; }

private:
    QString m_folder;
    int m_stored = 0;
    int m_next = 0;
};

} // namespace testkit

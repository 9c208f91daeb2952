#include "manager/fendal_manager.h"

#include "config/fendal.h"
#include "exception/im_error.h"

#include <algorithm>

namespace quorvi {

FendalManager::FendalManager(QObject *parent) : QObject(parent) {}

FendalManager::~FendalManager()
{
    while (!m_children.empty())
        m_children.pop_back();
    m_main.reset();
}

void FendalManager::setMain(std::unique_ptr<fendal::Fendal> instance)
{
    if (m_main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is already set"));
    m_main = std::move(instance);
}

fendal::Fendal &FendalManager::currentFendal() const
{
    if (!m_main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    if (const qint64 selected = currentChildUserId.value()) {
        if (fendal::Fendal *child = childInstance(selected))
            return *child;
    }
    return *m_main;
}

fendal::Fendal *FendalManager::childInstance(qint64 userId) const
{
    const auto found = std::find_if(m_children.cbegin(), m_children.cend(),
                                    [&](const auto &child) { return child.first == userId; });
    return found == m_children.cend() ? nullptr : found->second.get();
}

void FendalManager::putChildInstance(qint64 userId, std::unique_ptr<fendal::Fendal> instance)
{
    if (!instance || instance.get() == m_main.get())
        return;
    const auto found = std::find_if(m_children.begin(), m_children.end(),
                                    [&](const auto &child) { return child.first == userId; });
    if (found != m_children.end())
        found->second = std::move(instance);
    else
        m_children.emplace_back(userId, std::move(instance));
}

std::unique_ptr<fendal::Fendal> FendalManager::takeChildInstance(qint64 userId)
{
    const auto found = std::find_if(m_children.begin(), m_children.end(),
                                    [&](const auto &child) { return child.first == userId; });
    if (found == m_children.end())
        return nullptr;
    std::unique_ptr<fendal::Fendal> instance = std::move(found->second);
    m_children.erase(found);
    return instance;
}

} // namespace quorvi

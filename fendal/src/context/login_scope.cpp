/*
 * Ties background work to one login by comparing the logout count at its start with the present
 * one; a scope made from a null context is never current.
 */
#include "context/login_scope.h"

#include "exception/im_error.h"

namespace fendal {

LoginScope::LoginScope(InstanceContext *context)
    : m_context(context), m_generation(context ? context->logoutGeneration() : 0)
{
}

bool LoginScope::isCurrent() const
{
    return m_context && m_context->logoutGeneration() == m_generation;
}

void throwLoggedOut()
{
    throw IMError(5, QStringLiteral("The account logged out during the synchronisation"));
}

} // namespace fendal

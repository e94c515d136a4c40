/*
 * Each test uses a fresh client and returns its token login's result and message.
 */
#include "console/ulex_login.h"

#include "teamlink/ulex_client.h"

bool TestLogin(const QString& URL, const QString& tenancy, const QString& userName, const QString& password,
               QString& message)
{
    TuUpdateVynWeb client;
    return client.PostToken(URL, tenancy, userName, password, message);
}

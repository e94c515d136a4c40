#pragma once

#include <QString>

// The console's test of a ULEX login: one token login with the values given, through the
// suite's ULEX client. True only when the service hands out a token; otherwise false with the
// text to show in `message` (it never holds the password).
bool TestLogin(const QString& URL, const QString& tenancy, const QString& userName, const QString& password,
               QString& message);

#include "app/CurlEasy.h"

#include "app/QraError.h"

#include <QString>

#include <mutex>

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TCurlEasy::TCurlEasy() : FHandle(curl_easy_init())
{
    if (!FHandle) throw QraError("libcurl: nelze vytvořit spojení!");
    curl_easy_setopt(FHandle, CURLOPT_ERRORBUFFER, FError);
    curl_easy_setopt(FHandle, CURLOPT_NOSIGNAL, 1L);
}

TCurlEasy::~TCurlEasy() { curl_easy_cleanup(FHandle); }

void TCurlEasy::Fail(CURLcode code) const
{
    // The error buffer may also hold a message of a step that did not fail;
    // the code's own text leads.
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    const QString detail = QString::fromUtf8(FError);
    if (!detail.isEmpty() && detail != text) text += QStringLiteral(" (%1)").arg(detail);
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw QraError(QStringLiteral("Vypršel časový limit spojení se serverem (%1)").arg(text).toStdString());
    throw QraError(text.toStdString());
}

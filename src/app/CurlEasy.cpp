/*
 * Wraps one libcurl easy handle whose callbacks report back into the object: Write counts and
 * forwards body chunks, and Progress reads the abort flag, updates the shared progress and runs
 * the stall watchdog. A callback that ends a transfer first records why in FEnd, then returns the
 * value that makes libcurl stop. Perform resets that state and runs the transfer; on a libcurl
 * error, Fail combines FEnd, the code and the error buffer into one TCurlError. SetLimits and any
 * sink are set before Perform.
 */
#include "app/CurlEasy.h"

#include <mutex>

void InitCurlOnce()
{
    static std::once_flag once;
    // std::call_once runs the global set-up exactly once, even when several callers arrive
    // together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TCurlEasy::TCurlEasy(const std::atomic<bool>* abort) : FHandle(curl_easy_init()), FAbort(abort)
{
    if (!FHandle) throw QraError("libcurl: nelze vytvořit spojení!");
    // libcurl writes its detailed message into FError on failure; Fail reads it to add to
    // libcurl's general text.
    curl_easy_setopt(FHandle, CURLOPT_ERRORBUFFER, FError);
    curl_easy_setopt(FHandle, CURLOPT_NOSIGNAL, 1L);
    // The progress callback runs at least once a second, also while nothing
    // moves: it reads the abort flag and keeps the stall watchdog.
    curl_easy_setopt(FHandle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(FHandle, CURLOPT_XFERINFOFUNCTION, &TCurlEasy::Progress);
    curl_easy_setopt(FHandle, CURLOPT_XFERINFODATA, this);
}

TCurlEasy::~TCurlEasy() { curl_easy_cleanup(FHandle); }

void TCurlEasy::SetLimits(const TCurlLimits& limits)
{
    FLimits = limits;
    curl_easy_setopt(FHandle, CURLOPT_CONNECTTIMEOUT_MS, long(limits.ConnectTimeoutMs));
    curl_easy_setopt(FHandle, CURLOPT_TIMEOUT_MS, long(limits.TotalTimeoutMs));
    // The low-speed rule is switched on only with a period: LowSpeedSeconds 0 passes a limit of 0,
    // which libcurl treats as off.
    curl_easy_setopt(FHandle, CURLOPT_LOW_SPEED_LIMIT, long(limits.LowSpeedSeconds > 0 ? limits.LowSpeedBytes : 0));
    curl_easy_setopt(FHandle, CURLOPT_LOW_SPEED_TIME, long(limits.LowSpeedSeconds));
    curl_easy_setopt(FHandle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.MaxBytes));
}

void TCurlEasy::CollectBody(QByteArray& body)
{
    SetSink([&body](const char* data, size_t bytes) {
        body.append(data, qsizetype(bytes));
        return true;
    });
}

size_t TCurlEasy::Write(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<TCurlEasy*>(user);
    const size_t bytes = size * count;
    // Example: MaxBytes 65536, 60000 already received, an 8000-byte chunk gives 68000 > 65536, so
    // FEnd becomes TooLarge and returning 0 makes libcurl fail the transfer.
    if (self->FLimits.MaxBytes > 0 && self->FReceived + qint64(bytes) > self->FLimits.MaxBytes) {
        self->FEnd = TCurlEnd::TooLarge;
        return 0;  // libcurl ends with a write error
    }
    self->FReceived += qint64(bytes);
    // A sink's refusal is recorded as Refused, so Fail reports SinkError rather than libcurl's
    // write error.
    if (self->FSink && !self->FSink(data, bytes)) {
        self->FEnd = TCurlEnd::Refused;
        return 0;
    }
    return bytes;
}

int TCurlEasy::Progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* self = static_cast<TCurlEasy*>(user);
    if (self->FAbort && self->FAbort->load()) {
        self->FEnd = TCurlEnd::Aborted;
        return 1;
    }
    // Any upload bytes, counted or announced, make this an upload, so the progress follows the
    // sent bytes.
    const bool upload = ulnow > 0 || ultotal > 0;
    if (self->FProgress) {
        self->FProgress->Done = qint64(upload ? ulnow : dlnow);
        const curl_off_t total = upload ? ultotal : dltotal;
        // An unknown total (0) leaves the previously known total in place.
        if (total > 0) self->FProgress->Total = qint64(total);
    }
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t moved = dlnow + ulnow;
    // Both directions are summed, so movement either way restarts the clock. Example: StallMs
    // 20000 and the sum stuck at 4096 for 20 s of callbacks ends the transfer as Stalled.
    if (moved != self->FLastMoved) {
        self->FLastMoved = moved;
        self->FLastMove = now;
    } else if (self->FLimits.StallMs > 0 && now - self->FLastMove >= std::chrono::milliseconds(self->FLimits.StallMs)) {
        self->FEnd = TCurlEnd::Stalled;
        return 1;
    }
    return 0;
}

void TCurlEasy::Perform()
{
    // The write callback is set here, not in the constructor, so it is in place however the handle
    // was configured.
    curl_easy_setopt(FHandle, CURLOPT_WRITEFUNCTION, &TCurlEasy::Write);
    curl_easy_setopt(FHandle, CURLOPT_WRITEDATA, this);
    // Failed is the verdict unless a callback records another, so a plain libcurl error reaches
    // Fail's default branch.
    FEnd = TCurlEnd::Failed;
    FReceived = 0;
    // -1 never equals a byte count, so the first progress call always starts the watchdog clock.
    FLastMoved = -1;
    const CURLcode code = curl_easy_perform(FHandle);
    if (code != CURLE_OK) Fail(code);
}

void TCurlEasy::Fail(CURLcode code) const
{
    const QString detail = QString::fromUtf8(FError);
    QString curlText = QString::fromUtf8(curl_easy_strerror(code));
    if (!detail.isEmpty() && detail != curlText) curlText += QStringLiteral(": ") + detail;
    // The libcurl code takes precedence over FEnd for size and time limits; TimedOut has no case
    // of its own and reaches the default branch.
    TCurlEnd end = FEnd;
    if (code == CURLE_FILESIZE_EXCEEDED) end = TCurlEnd::TooLarge;
    if (code == CURLE_OPERATION_TIMEDOUT) end = TCurlEnd::TimedOut;
    switch (end) {
    case TCurlEnd::Aborted:
        throw TCurlError(QStringLiteral("Přenos byl přerušen."), end, {}, code);
    case TCurlEnd::Refused:
        throw TCurlError(SinkError, end, {}, code);
    case TCurlEnd::TooLarge: {
        // libcurl refuses a size the server announces before the body comes.
        const bool announced = code == CURLE_FILESIZE_EXCEEDED;
        QString text = QStringLiteral("Odpověď serveru je delší než povolených %1 bajtů; přenos byl ukončen")
                           .arg(FLimits.MaxBytes);
        text += announced ? QStringLiteral(" (%1).").arg(curlText) : QStringLiteral(".");
        throw TCurlError(text, end, announced ? curlText : QString(), code);
    }
    case TCurlEnd::Stalled:
        // The stall period is shown in seconds with a decimal comma: 20000 ms gives "20", 2500 ms
        // gives "2,5".
        throw TCurlError(QStringLiteral("Přenos se zastavil: %1 s nepřišla od protistrany žádná data.")
                             .arg(QString::number(FLimits.StallMs / 1000.0).replace(QLatin1Char('.'), QLatin1Char(','))),
                         end, {}, code);
    default:
        throw TCurlError(CurlFailureText(code, detail), end, curlText, code);
    }
}

QString CurlFailureText(CURLcode code, const QString& detail)
{
    QString lead;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        lead = QStringLiteral("Nelze najít adresu serveru");
        break;
    case CURLE_COULDNT_CONNECT:
        lead = QStringLiteral("Nelze se připojit k serveru");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // libcurl reports the low-speed rule and the time limits with the same code; only the
        // detail text tells them apart.
        lead = detail.startsWith(QLatin1String("Operation too slow"))
                   ? QStringLiteral("Server posílá data příliš pomalu, přenos byl ukončen")
                   : QStringLiteral("Vypršel časový limit spojení se serverem");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
        lead = QStringLiteral("Zabezpečené spojení se serverem nelze navázat nebo ověřit");
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        lead = QStringLiteral("Server přesměrovává příliš mnohokrát");
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        lead = QStringLiteral("Adresa nebo přesměrování vede na protokol, který zde není povolen");
        break;
    case CURLE_URL_MALFORMAT:
        lead = QStringLiteral("Chybná adresa");
        break;
    case CURLE_GOT_NOTHING:
        lead = QStringLiteral("Server neposlal žádnou odpověď");
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        lead = QStringLiteral("Spojení se serverem bylo přerušeno");
        break;
    case CURLE_TFTP_NOTFOUND:
    case CURLE_TFTP_PERM:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_TFTP_ILLEGAL:
    case CURLE_TFTP_UNKNOWNID:
    case CURLE_REMOTE_FILE_EXISTS:
    case CURLE_TFTP_NOSUCHUSER:
        lead = QStringLiteral("Zařízení odmítlo přijmout soubor");
        break;
    default:
        lead = QStringLiteral("Přenos se nezdařil");
        break;
    }
    QString curlText = QString::fromUtf8(curl_easy_strerror(code));
    // The detail is added only when it says more than libcurl's general text for the code.
    if (!detail.isEmpty() && detail != curlText) curlText += QStringLiteral(": ") + detail;
    return QStringLiteral("%1 (%2)").arg(lead, curlText);
}

// One libcurl transfer handle for every user of libcurl in the program (the
// device transfers of an update, the downloads of the program's own update):
// the library set up once, no signals (transfers run on worker threads), and
// failures as QraError in libcurl's own words.
#pragma once

#include <curl/curl.h>

// Sets libcurl up; call it on the main thread before the first transfer
// starts on a worker (the set-up is not thread-safe).
void InitCurlOnce();

class TCurlEasy {
public:
    // Throws QraError when libcurl cannot make a handle.
    TCurlEasy();
    ~TCurlEasy();
    TCurlEasy(const TCurlEasy&) = delete;
    TCurlEasy& operator=(const TCurlEasy&) = delete;

    CURL* Handle() const { return FHandle; }
    // libcurl's text for `code`, with its detail for this transfer when it
    // has one; a time-out says so in the program's words.
    [[noreturn]] void Fail(CURLcode code) const;

private:
    CURL* FHandle;
    char FError[CURL_ERROR_SIZE] = {};
};

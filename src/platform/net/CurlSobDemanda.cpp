// The network library is loaded the first time the program talks to a
// server, not when it starts: linked in, it and the two dozen libraries it
// pulls (TLS, Kerberos, LDAP, SSH...) were mapped and bound before the
// login window could show, at every start, for a call most sessions never
// make. The functions the clients use are defined here and forward to it.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "platform/BibliotecaSobDemanda.h"

#include <cstdarg>

namespace {

struct Curl : BibliotecaSobDemanda {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;

    Curl()
        : BibliotecaSobDemanda("libcurl.so.4")
    {
        liga(global_init, "curl_global_init");
        liga(easy_strerror, "curl_easy_strerror");
        liga(easy_init, "curl_easy_init");
        liga(easy_setopt, "curl_easy_setopt");
        liga(easy_perform, "curl_easy_perform");
        liga(easy_cleanup, "curl_easy_cleanup");
        liga(easy_getinfo, "curl_easy_getinfo");
        liga(slist_append, "curl_slist_append");
        liga(slist_free_all, "curl_slist_free_all");
        liga(multi_init, "curl_multi_init");
        liga(multi_add_handle, "curl_multi_add_handle");
        liga(multi_remove_handle, "curl_multi_remove_handle");
        liga(multi_perform, "curl_multi_perform");
        liga(multi_poll, "curl_multi_poll");
        liga(multi_info_read, "curl_multi_info_read");
        liga(multi_cleanup, "curl_multi_cleanup");
    }
};

// Loaded once, by whichever thread calls first.
const Curl &curl()
{
    static const Curl c;
    return c;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    return curl().pronta() ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

const char *curl_easy_strerror(CURLcode code)
{
    return curl().pronta() ? curl().easy_strerror(code) : curl().falha().c_str();
}

CURL *curl_easy_init(void) { return curl().pronta() ? curl().easy_init() : nullptr; }

// Each option's value is of the kind its number's range says.
CURLcode curl_easy_setopt(CURL *h, CURLoption opcao, ...)
{
    if (!curl().pronta())
        return CURLE_FAILED_INIT;
    va_list a;
    va_start(a, opcao);
    CURLcode r;
    if (opcao < CURLOPTTYPE_OBJECTPOINT)
        r = curl().easy_setopt(h, opcao, va_arg(a, long));
    else if (opcao >= CURLOPTTYPE_OFF_T && opcao < CURLOPTTYPE_BLOB)
        r = curl().easy_setopt(h, opcao, va_arg(a, curl_off_t));
    else
        r = curl().easy_setopt(h, opcao, va_arg(a, void *));
    va_end(a);
    return r;
}

CURLcode curl_easy_perform(CURL *h) { return curl().pronta() ? curl().easy_perform(h) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL *h)
{
    if (curl().pronta())
        curl().easy_cleanup(h);
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL *h, CURLINFO info, ...)
{
    if (!curl().pronta())
        return CURLE_FAILED_INIT;
    va_list a;
    va_start(a, info);
    const CURLcode r = curl().easy_getinfo(h, info, va_arg(a, void *));
    va_end(a);
    return r;
}

curl_slist *curl_slist_append(curl_slist *l, const char *s)
{
    return curl().pronta() ? curl().slist_append(l, s) : nullptr;
}

void curl_slist_free_all(curl_slist *l)
{
    if (curl().pronta())
        curl().slist_free_all(l);
}

CURLM *curl_multi_init(void) { return curl().pronta() ? curl().multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM *m, CURL *h)
{
    return curl().pronta() ? curl().multi_add_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM *m, CURL *h)
{
    return curl().pronta() ? curl().multi_remove_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM *m, int *correndo)
{
    return curl().pronta() ? curl().multi_perform(m, correndo) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM *m, curl_waitfd extras[], unsigned int nExtras, int timeoutMs, int *ret)
{
    return curl().pronta() ? curl().multi_poll(m, extras, nExtras, timeoutMs, ret) : CURLM_INTERNAL_ERROR;
}

CURLMsg *curl_multi_info_read(CURLM *m, int *restantes)
{
    return curl().pronta() ? curl().multi_info_read(m, restantes) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM *m) { return curl().pronta() ? curl().multi_cleanup(m) : CURLM_INTERNAL_ERROR; }

} // extern "C"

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
    Curl()
        : BibliotecaSobDemanda("libcurl.so.4")
    {
    }

    XR_FUNCAO_DA_BIBLIOTECA(curl_global_init);
    XR_FUNCAO_DA_BIBLIOTECA(curl_easy_strerror);
    XR_FUNCAO_DA_BIBLIOTECA(curl_easy_init);
    XR_FUNCAO_DA_BIBLIOTECA(curl_easy_setopt);
    XR_FUNCAO_DA_BIBLIOTECA(curl_easy_perform);
    XR_FUNCAO_DA_BIBLIOTECA(curl_easy_cleanup);
    XR_FUNCAO_DA_BIBLIOTECA(curl_easy_getinfo);
    XR_FUNCAO_DA_BIBLIOTECA(curl_slist_append);
    XR_FUNCAO_DA_BIBLIOTECA(curl_slist_free_all);
    XR_FUNCAO_DA_BIBLIOTECA(curl_multi_init);
    XR_FUNCAO_DA_BIBLIOTECA(curl_multi_add_handle);
    XR_FUNCAO_DA_BIBLIOTECA(curl_multi_remove_handle);
    XR_FUNCAO_DA_BIBLIOTECA(curl_multi_perform);
    XR_FUNCAO_DA_BIBLIOTECA(curl_multi_poll);
    XR_FUNCAO_DA_BIBLIOTECA(curl_multi_info_read);
    XR_FUNCAO_DA_BIBLIOTECA(curl_multi_cleanup);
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
    return curl().pronta() ? curl().curl_global_init(flags) : CURLE_FAILED_INIT;
}

const char *curl_easy_strerror(CURLcode code)
{
    return curl().pronta() ? curl().curl_easy_strerror(code) : curl().falha().c_str();
}

CURL *curl_easy_init(void) { return curl().pronta() ? curl().curl_easy_init() : nullptr; }

// Each option's value is of the kind its number's range says.
CURLcode curl_easy_setopt(CURL *h, CURLoption opcao, ...)
{
    if (!curl().pronta())
        return CURLE_FAILED_INIT;
    va_list a;
    va_start(a, opcao);
    CURLcode r;
    if (opcao < CURLOPTTYPE_OBJECTPOINT)
        r = curl().curl_easy_setopt(h, opcao, va_arg(a, long));
    else if (opcao >= CURLOPTTYPE_OFF_T && opcao < CURLOPTTYPE_BLOB)
        r = curl().curl_easy_setopt(h, opcao, va_arg(a, curl_off_t));
    else
        r = curl().curl_easy_setopt(h, opcao, va_arg(a, void *));
    va_end(a);
    return r;
}

CURLcode curl_easy_perform(CURL *h) { return curl().pronta() ? curl().curl_easy_perform(h) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL *h)
{
    if (curl().pronta())
        curl().curl_easy_cleanup(h);
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL *h, CURLINFO info, ...)
{
    if (!curl().pronta())
        return CURLE_FAILED_INIT;
    va_list a;
    va_start(a, info);
    const CURLcode r = curl().curl_easy_getinfo(h, info, va_arg(a, void *));
    va_end(a);
    return r;
}

curl_slist *curl_slist_append(curl_slist *l, const char *s)
{
    return curl().pronta() ? curl().curl_slist_append(l, s) : nullptr;
}

void curl_slist_free_all(curl_slist *l)
{
    if (curl().pronta())
        curl().curl_slist_free_all(l);
}

CURLM *curl_multi_init(void) { return curl().pronta() ? curl().curl_multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM *m, CURL *h)
{
    return curl().pronta() ? curl().curl_multi_add_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM *m, CURL *h)
{
    return curl().pronta() ? curl().curl_multi_remove_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM *m, int *correndo)
{
    return curl().pronta() ? curl().curl_multi_perform(m, correndo) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM *m, curl_waitfd extras[], unsigned int nExtras, int timeoutMs, int *ret)
{
    return curl().pronta() ? curl().curl_multi_poll(m, extras, nExtras, timeoutMs, ret) : CURLM_INTERNAL_ERROR;
}

CURLMsg *curl_multi_info_read(CURLM *m, int *restantes)
{
    return curl().pronta() ? curl().curl_multi_info_read(m, restantes) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM *m) { return curl().pronta() ? curl().curl_multi_cleanup(m) : CURLM_INTERNAL_ERROR; }

} // extern "C"

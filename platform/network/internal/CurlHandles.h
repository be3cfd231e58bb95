// Owning handles for libcurl's C objects, so that every path lets go of them exactly once.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace ns::detail {

struct CurlEasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// Appends a line to an owned list; the list is unchanged when libcurl runs out of memory.
inline void appendTo(CurlList& list, const char* line) {
    if (curl_slist* grown = curl_slist_append(list.get(), line)) {
        (void)list.release();
        list.reset(grown);
    }
}

}  // namespace ns::detail

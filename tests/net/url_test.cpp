#include "net/url.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* url;
    const char* host;
    const char* path;
    int port;
};

// The splits are plain text cuts that validate nothing; these rows pin down
// where they disagree with a real URL parser, which callers depend on.
const UrlCase Cases[] = {
    {"http://AbC:8080/a/b?c=d#e", "abc", "/a/b?c=d#e", 8080},
    {"http://abc", "abc", "/", 80},
    {"http://abc/", "abc", "/", 80},
    {"http://abc:/x", "abc", "/x", 0},
    {"http://abc:12ab/x", "abc", "/x", 12},
    // Only "http://" counts as a scheme for the port: an https authority is
    // "https:" and its port text is empty.
    {"https://abc/x", "abc", "/x", 0},
    {"https://abc:8443/x", "abc", "/x", 0},
    {"HTTP://abc:81/x", "http", "//abc:81/x", 81},
    // User information is not recognised.
    {"http://user:pw@abc/x", "user", "/x", 0},
    {"http://user:123@abc/x", "user", "/x", 123},
    {"http://abc/next?to=http://k/", "abc", "/next?to=http://k/", 80},
    // The host is searched anywhere, so a host inside the scheme text wins.
    {"http://t/x", "t", "//t/x", 80},
    // What the routine makes of an upper-case scheme: "http://" goes in front.
    {"http://HTTP://abc/x", "http", "//HTTP://abc/x", 0},
    {"http://abc:99999999999/", "abc", "/", static_cast<int>(99999999999LL)},
    {"http://abc:\xA3\xB8\xA3\xB1/x", "abc", "/x", 81},
    {"http://\xD6\xD0\xCE\xC4.cn/x", "\xD6\xD0\xCE\xC4.cn", "/x", 80},
    {"", "", "/", 80},
    {"abc", "abc", "/", 80},
};

TEST(UrlSplitting, MatchesTheTable) {
    for (const UrlCase& row : Cases) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(net::UrlHost(row.url), row.host);
        EXPECT_EQ(net::UrlPath(row.url), row.path);
        EXPECT_EQ(net::UrlPort(row.url), row.port);
    }
}

} // namespace

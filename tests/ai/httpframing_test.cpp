#include "ai/httpframing.h"
#include "tests/ai/aitestsupport.h"

#include <gtest/gtest.h>

namespace
{
QByteArray post(const QByteArray &body, const QByteArray &extra = "Content-Type: application/json\r\n")
{
    return "POST /mcp HTTP/1.1\r\nHost: x\r\n" + extra + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

struct FrameCase
{
    const char *what;
    QByteArray buffer;
    HttpGate gate;
    HttpFrameKind kind;
    int status;
    QByteArray body;
};
} // namespace

TEST(HttpFraming, VerdictsOnTheFrontOfTheBuffer)
{
    const HttpGate open{};
    const HttpGate tokened{false, "s3cret"};
    const HttpGate lanNoToken{true, {}};
    const HttpGate lan{true, "s3cret"};
    const QByteArray json = "Content-Type: application/json\r\n";
    const QByteArray bearer = "Authorization: Bearer s3cret\r\n";
    const std::vector<FrameCase> cases = {
        {"complete post", post("{}"), open, HttpFrameKind::Request, 0, "{}"},
        {"body not yet complete", post("{}").chopped(1), open, HttpFrameKind::NeedMore, 0, {}},
        {"head not complete", "POST / HTTP/1.1\r\nContent-Type: app", open, HttpFrameKind::NeedMore, 0, {}},
        {"missing length is an empty body", "POST / HTTP/1.1\r\n" + json + "\r\n", open, HttpFrameKind::Request, 0, ""},
        {"empty length is an empty body", "POST / HTTP/1.1\r\n" + json + "Content-Length:\r\n\r\n", open,
         HttpFrameKind::Request, 0, ""},
        {"negative length", "POST / HTTP/1.1\r\n" + json + "Content-Length: -1\r\n\r\n", open, HttpFrameKind::Reject, 400,
         R"({"error":"bad content-length"})"},
        {"length not a number", "POST / HTTP/1.1\r\n" + json + "Content-Length: 12abc\r\n\r\n", open,
         HttpFrameKind::Reject, 400, R"({"error":"bad content-length"})"},
        {"length beyond 32 bits", "POST / HTTP/1.1\r\n" + json + "Content-Length: 4294967297\r\n\r\n", open,
         HttpFrameKind::Reject, 400, R"({"error":"bad content-length"})"},
        {"length above 16 MiB", "POST / HTTP/1.1\r\n" + json + "Content-Length: 16777217\r\n\r\n", open,
         HttpFrameKind::Reject, 400, R"({"error":"bad content-length"})"},
        {"length of exactly 16 MiB waits", "POST / HTTP/1.1\r\n" + json + "Content-Length: 16777216\r\n\r\n", open,
         HttpFrameKind::NeedMore, 0, {}},
        {"chunked body refused", "POST / HTTP/1.1\r\n" + json + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         open, HttpFrameKind::Reject, 400, R"({"error":"transfer-encoding not supported"})"},
        {"get", "GET / HTTP/1.1\r\n\r\n", open, HttpFrameKind::NotPost, 0, {}},
        {"lower-case post is not a post", "post / HTTP/1.1\r\n" + json + "\r\n", open, HttpFrameKind::NotPost, 0, {}},
        {"text/plain", post("{}", "Content-Type: text/plain\r\n"), open, HttpFrameKind::Reject, 415,
         R"({"error":"content-type must be application/json"})"},
        {"no content type", post("{}", ""), open, HttpFrameKind::Reject, 415, R"({"error":"content-type must be application/json"})"},
        {"json in capitals with charset", post("{}", "Content-Type: APPLICATION/JSON; charset=utf-8\r\n"), open,
         HttpFrameKind::Request, 0, "{}"},
        {"foreign origin", post("{}", json + "Origin: http://evil.example\r\n"), open, HttpFrameKind::Reject, 403,
         R"({"error":"origin not allowed"})"},
        {"foreign origin in lan mode", post("{}", json + bearer + "Origin: http://evil.example\r\n"), lan,
         HttpFrameKind::Request, 0, "{}"},
        {"local origin", post("{}", json + "Origin: http://localhost:3000\r\n"), open, HttpFrameKind::Request, 0, "{}"},
        {"right token", post("{}", json + bearer), tokened, HttpFrameKind::Request, 0, "{}"},
        {"wrong token", post("{}", json + "Authorization: Bearer s3creT\r\n"), tokened, HttpFrameKind::Reject, 401,
         R"({"error":"invalid or missing bearer token"})"},
        {"token prefix only", post("{}", json + "Authorization: Bearer s3cre\r\n"), tokened, HttpFrameKind::Reject, 401,
         R"({"error":"invalid or missing bearer token"})"},
        {"no authorization", post("{}"), tokened, HttpFrameKind::Reject, 401, R"({"error":"invalid or missing bearer token"})"},
        {"scheme in lower case", post("{}", json + "Authorization: bearer s3cret\r\n"), tokened, HttpFrameKind::Reject,
         401, R"({"error":"invalid or missing bearer token"})"},
        {"two blanks after the scheme", post("{}", json + "Authorization: Bearer  s3cret\r\n"), tokened,
         HttpFrameKind::Reject, 401, R"({"error":"invalid or missing bearer token"})"},
        {"lan without a token never serves", post("{}", json + "Authorization: Bearer \r\n"), lanNoToken,
         HttpFrameKind::Reject, 401, R"({"error":"invalid or missing bearer token"})"},
        {"blank before the colon is another header", post("{}", "Content-Type : application/json\r\n"), open,
         HttpFrameKind::Reject, 415, R"({"error":"content-type must be application/json"})"},
    };
    for (const FrameCase &c : cases) {
        keepFuzzSeed("mcphttp", c.buffer);
        const HttpFrame f = frameHttpRequest(c.buffer, c.gate);
        EXPECT_EQ(int(f.kind), int(c.kind)) << c.what;
        EXPECT_EQ(f.status, c.status) << c.what;
        if (c.kind == HttpFrameKind::Request || c.kind == HttpFrameKind::Reject) {
            EXPECT_EQ(f.body, c.body) << c.what;
        }
    }
}

TEST(HttpFraming, RefusesATokenlessLargeBodyFromTheHeadAlone)
{
    const QByteArray head = "POST / HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 8000000\r\n\r\n";
    const HttpFrame f = frameHttpRequest(head, HttpGate{false, "tok"});
    EXPECT_EQ(f.kind, HttpFrameKind::Reject);
    EXPECT_EQ(f.status, 401);
}

TEST(HttpFraming, BufferAndOpenHeadLimits)
{
    QByteArray lines;
    while (lines.size() <= httpMaxOpenHead)
        lines += "X-Filler: 0123456789abcdef\r\n";
    EXPECT_EQ(frameHttpRequest(lines.left(httpMaxOpenHead), {}).kind, HttpFrameKind::NeedMore);
    const HttpFrame open = frameHttpRequest("POST / HTTP/1.1\r\n" + lines, {});
    EXPECT_EQ(open.status, 431);
    // A complete head of any size is accepted.
    const HttpFrame big = frameHttpRequest("POST / HTTP/1.1\r\n" + lines + "Content-Type: application/json\r\n\r\n", {});
    EXPECT_EQ(big.kind, HttpFrameKind::Request);
    QByteArray huge = post("{}");
    huge.append(QByteArray(httpMaxBuffered + 1 - huge.size(), ' '));
    EXPECT_EQ(frameHttpRequest(huge, {}).status, 413);
}

TEST(HttpFraming, PipelinedRequestsAreFramedOneAfterAnother)
{
    QByteArray buffer = post(R"({"id":1})") + "GET / HTTP/1.1\r\n\r\n" + post(R"({"id":2})");
    QList<QByteArray> bodies;
    int notPost = 0;
    for (;;) {
        const HttpFrame f = frameHttpRequest(buffer, {});
        if (f.kind == HttpFrameKind::NeedMore)
            break;
        ASSERT_NE(f.kind, HttpFrameKind::Reject);
        if (f.kind == HttpFrameKind::Request)
            bodies.append(f.body);
        else
            ++notPost;
        buffer.remove(0, f.consumed);
    }
    EXPECT_EQ(bodies, (QList<QByteArray>{R"({"id":1})", R"({"id":2})"}));
    EXPECT_EQ(notPost, 1);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(HttpFraming, OriginRule)
{
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {"http://127.0.0.1", true},        {"http://127.0.0.1:5173", true},
        {"http://localhost", true},        {"https://LOCALHOST:8443/path", true},
        {"http://[::1]:3000", true},       {"http://127.0.0.1.evil.example", false},
        {"null", false},                   {"http://[::1", false},
        {"http://localhost.evil:80", false}, {"file://", false},
    };
    for (const auto &[origin, local] : cases)
        EXPECT_EQ(isLocalOrigin(origin), local) << origin.constData();
}

TEST(HttpFraming, HeaderSearchAndResponseBytes)
{
    const QByteArray head = "POST / HTTP/1.1\r\n:odd\r\nCONTENT-length:  12 \r\ncontent-length: 99\r\nX: a:b";
    EXPECT_EQ(httpHeaderValue(head, "content-length"), "12");
    EXPECT_EQ(httpHeaderValue(head, "x"), "a:b");
    EXPECT_EQ(httpHeaderValue(head, "origin"), "");
    EXPECT_EQ(httpResponseBytes(405, httpReason(405), "{}", "application/json", httpRejectHeaders(405)),
              QByteArray("HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                         "Connection: keep-alive\r\nAccess-Control-Allow-Origin: *\r\nAllow: POST\r\n\r\n{}"));
}

TEST(HttpFraming, AHeadThatPassedTellsHowManyBytesTheRequestTakes)
{
    const QByteArray whole = post(QByteArray(300, 'x'));
    const HttpFrame part = frameHttpRequest(whole.left(whole.size() - 100), {});
    EXPECT_EQ(part.kind, HttpFrameKind::NeedMore);
    EXPECT_EQ(part.needed, whole.size());
    EXPECT_EQ(frameHttpRequest(whole.left(10), {}).needed, 0) << "the head is not in yet";
}

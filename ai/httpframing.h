#pragma once

#include <QByteArray>

// HTTP/1.1 request framing of the tool server, as pure functions over the bytes buffered for one
// connection: no socket, no timer. The server feeds its buffer in and acts on the verdict.

struct HttpGate
{
    bool lan = false;     // LAN mode: the Origin header is not examined and a token is demanded
    QByteArray token;     // UTF-8 bytes of the bearer token; empty means none (loopback only)
};

enum class HttpFrameKind {
    NeedMore,  // wait for more bytes
    Request,   // one complete POST: `body` holds its body
    NotPost,   // a request other than POST: answer 405, keep the connection
    Reject,    // answer `status` with its body, empty the buffer and close
};

struct HttpFrame
{
    HttpFrameKind kind = HttpFrameKind::NeedMore;
    int status = 0;          // for Reject: 400, 401, 403, 413, 415 or 431
    QByteArray head;         // the header block, without the blank line
    QByteArray body;         // for Request: the body; for Reject: the reply body
    qsizetype consumed = 0;  // bytes to remove from the front of the buffer (Request, NotPost)
    qsizetype needed = 0;    // for NeedMore once the head has passed: the whole request's bytes
};

inline constexpr qsizetype httpMaxBuffered = 16777216;
inline constexpr qsizetype httpMaxOpenHead = 65536;

// The verdict on the front of `buffer`. The buffer limit is tested first, then the head limit,
// then the checks that need only the head (so a large body without the token is refused before
// it arrives), then whether the body is complete.
HttpFrame frameHttpRequest(const QByteArray &buffer, const HttpGate &gate);

// Value of the first header line whose lower-cased name equals `lowerName`, trimmed; empty when
// there is none. The request line takes part like any other line.
QByteArray httpHeaderValue(const QByteArray &head, const QByteArray &lowerName);

// True when the Origin names this machine: 127.0.0.1, localhost or ::1, with any port.
bool isLocalOrigin(const QByteArray &origin);

// "Bearer <token>" compared with `authorization` over the whole length, without an early exit.
bool bearerMatches(const QByteArray &authorization, const QByteArray &token);

QByteArray httpReason(int status);
// The body of a refusal (400, 401, 403, 405, 413, 415, 431).
QByteArray httpRejectBody(int status);
// The extra header lines of a refusal ("Allow: POST" for 405, "WWW-Authenticate" for 401).
QByteArray httpRejectHeaders(int status);

// One complete response as the server writes it.
QByteArray httpResponseBytes(int status, const QByteArray &reason, const QByteArray &body,
                             const QByteArray &contentType, const QByteArray &extraHeaders);

#include "ai/httpframing.h"

#include <QList>

namespace
{
constexpr char blankLine[] = "\r\n\r\n";

HttpFrame reject(int status)
{
    HttpFrame f;
    f.kind = HttpFrameKind::Reject;
    f.status = status;
    f.body = httpRejectBody(status);
    return f;
}

// A signed 32-bit decimal number; an empty value is a length of 0.
qint64 contentLength(const QByteArray &value, bool *ok)
{
    if (value.isEmpty()) {
        *ok = true;
        return 0;
    }
    const int n = value.toInt(ok, 10);
    return n;
}
} // namespace

QByteArray httpHeaderValue(const QByteArray &head, const QByteArray &lowerName)
{
    const QList<QByteArray> lines = head.split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        if (line.left(colon).toLower() == lowerName)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool isLocalOrigin(const QByteArray &origin)
{
    QByteArray rest = origin;
    const qsizetype scheme = rest.indexOf("://");
    if (scheme >= 0)
        rest = rest.mid(scheme + 3);
    const qsizetype slash = rest.indexOf('/');
    if (slash >= 0)
        rest = rest.left(slash);
    QByteArray host;
    if (rest.startsWith('[')) {
        const qsizetype close = rest.indexOf(']');
        if (close < 0)
            return false;
        host = rest.mid(1, close - 1);
    } else {
        const qsizetype colon = rest.lastIndexOf(':');
        host = colon >= 0 ? rest.left(colon) : rest;
    }
    host = host.toLower();
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool bearerMatches(const QByteArray &authorization, const QByteArray &token)
{
    const QByteArray expected = QByteArrayLiteral("Bearer ") + token;
    if (authorization.size() != expected.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(authorization[i] ^ expected[i]);
    return diff == 0;
}

HttpFrame frameHttpRequest(const QByteArray &buffer, const HttpGate &gate)
{
    if (buffer.size() > httpMaxBuffered)
        return reject(413);
    const qsizetype end = buffer.indexOf(blankLine);
    if (end < 0)
        return buffer.size() > httpMaxOpenHead ? reject(431) : HttpFrame{};

    HttpFrame f;
    f.head = buffer.left(end);
    const qsizetype lineEnd = f.head.indexOf("\r\n");
    const QByteArray requestLine = lineEnd >= 0 ? f.head.left(lineEnd) : f.head;
    const bool post = requestLine.startsWith("POST");

    bool lengthOk = false;
    const qint64 length = contentLength(httpHeaderValue(f.head, "content-length"), &lengthOk);
    if (post && (!lengthOk || length < 0 || length > httpMaxBuffered))
        return reject(400);
    // A body framed another way than by its length would be read as the next request.
    if (post && !httpHeaderValue(f.head, "transfer-encoding").isEmpty()) {
        HttpFrame r = reject(400);
        r.body = R"({"error":"transfer-encoding not supported"})";
        return r;
    }
    if (!post) {
        f.kind = HttpFrameKind::NotPost;
        f.consumed = end + 4;
        return f;
    }
    if (!gate.lan) {
        const QByteArray origin = httpHeaderValue(f.head, "origin");
        if (!origin.isEmpty() && !isLocalOrigin(origin))
            return reject(403);
    }
    if (!httpHeaderValue(f.head, "content-type").toLower().startsWith("application/json"))
        return reject(415);
    if ((!gate.token.isEmpty() || gate.lan) &&
        (gate.token.isEmpty() || !bearerMatches(httpHeaderValue(f.head, "authorization"), gate.token)))
        return reject(401);

    const qsizetype bodyStart = end + 4;
    if (buffer.size() - bodyStart < length) {
        f.kind = HttpFrameKind::NeedMore;
        f.needed = bodyStart + qsizetype(length);
        return f;
    }
    f.kind = HttpFrameKind::Request;
    f.body = buffer.mid(bodyStart, qsizetype(length));
    f.consumed = bodyStart + qsizetype(length);
    return f;
}

QByteArray httpReason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

QByteArray httpRejectBody(int status)
{
    switch (status) {
    case 400: return R"({"error":"bad content-length"})";
    case 401: return R"({"error":"invalid or missing bearer token"})";
    case 403: return R"({"error":"origin not allowed"})";
    case 415: return R"({"error":"content-type must be application/json"})";
    default: return "{}";
    }
}

QByteArray httpRejectHeaders(int status)
{
    if (status == 405)
        return "Allow: POST\r\n";
    if (status == 401)
        return "WWW-Authenticate: Bearer\r\n";
    return {};
}

QByteArray httpResponseBytes(int status, const QByteArray &reason, const QByteArray &body,
                             const QByteArray &contentType, const QByteArray &extraHeaders)
{
    QByteArray out;
    out.reserve(160 + extraHeaders.size() + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n";
    out += "Access-Control-Allow-Origin: *\r\n";
    out += extraHeaders;
    out += "\r\n";
    out += body;
    return out;
}

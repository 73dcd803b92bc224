#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

// Wire forms of the phone remote: the HTTP request head, RFC 6455 frames (client frames in,
// server frames out) and the JSON member readers of its messages. Pure functions over bytes.

// Bounds on what one peer can make the server hold.
constexpr int kRemoteMaxHead = 16384;
constexpr quint64 kRemoteMaxFrame = 262144;

struct HttpHead {
    QByteArray method;
    QByteArray path;
    // Lower-cased names; a later header of the same name replaces an earlier one.
    QHash<QByteArray, QByteArray> headers;
};

HttpHead parseHttpHead(const QByteArray &head);

// One non-101 answer; the connection closes after it.
QByteArray httpResponse(int code, const QByteArray &reason, const QByteArray &contentType,
                        const QByteArray &body);

// Sec-WebSocket-Accept of a Sec-WebSocket-Key.
QByteArray webSocketAccept(const QByteArray &key);

// The 101 answer with the accept value of the key.
QByteArray webSocketUpgradeResponse(const QByteArray &key);

enum class WsRead { NeedMore, Bad, Frame };

struct WsFrame {
    bool fin = false;
    bool masked = false;
    int opcode = 0;
    quint64 length = 0;
    // Bytes of the buffer the whole frame takes (only for Frame).
    qsizetype consumed = 0;
    QByteArray payload;
};

// Reads the first frame of the buffer. Bad as soon as the header shows an unmasked, unfinished
// or oversized frame (before its payload arrives); the header fields are filled for the log line.
WsRead readClientFrame(const QByteArray &buffer, WsFrame *frame);

// Server frames, never masked.
QByteArray textFrame(const QByteArray &payload);
QByteArray pongFrame(const QByteArray &pingPayload);
QByteArray closeFrame();

// Member readers: an integer that is missing, not a number or not a whole 32-bit number gives
// the default; a flag is a JSON boolean or the default; a text is a string or "".
int jsonInt(const QJsonObject &o, const QString &key, int def);
bool jsonFlag(const QJsonObject &o, const QString &key, bool def);
QString jsonText(const QJsonObject &o, const QString &key);

// Canonical compact form: no white space, members in ascending name order.
QByteArray compactJson(const QJsonObject &o);

// Parses a message; false when the text is not a JSON object.
bool parseJsonObject(const QByteArray &text, QJsonObject *out);

// Answer to a "ping".
QByteArray pongMessage(const QJsonObject &ping);

// What one message from the phone asks of the server, read by the message rules; messages that
// are ignored (not an object, no string "t", unlisted types, trusted-only types from an
// untrusted connection, members out of their rules) come back as Ignored.
struct PhoneMessage {
    enum Kind { Ignored, Ping, Hello, Proof, Pin, Preview, PreviewQuality, Name, Reset, Generate,
                Event, Layout };
    Kind kind = Ignored;
    QJsonObject object;  // the message itself (hello, proof and pin are read by the pairing)
    int id = 0;          // Reset, Event
    int value = 0;       // Event (0..127), PreviewQuality (0..2), Generate (page 0..63)
    int controlKind = 0; // Event: 0 button, 1 fader
    bool on = false;     // Preview
    QString text;        // Name (trimmed, at most 40), Generate (what)
    QByteArray layout;   // Layout: canonical compact form
    QByteArray answer;   // Ping: the pong
};

PhoneMessage decodePhoneMessage(const QByteArray &text, bool trusted);

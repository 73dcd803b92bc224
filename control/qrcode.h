#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// QR Code Model 2 symbols for the phone remote's address: byte mode, error correction level M,
// versions 1 to 10, no quiet zone (the drawing adds it). Rows hold one byte per module, 1 = dark.
using QrMatrix = QList<QByteArray>;

// Longest text the encoder takes, in UTF-8 bytes (version 10-M).
constexpr int kQrMaxBytes = 213;

// The best-masked symbol of the bytes; empty when they are longer than kQrMaxBytes.
QrMatrix encodeQrCode(const QByteArray &data, int *version = nullptr, int *mask = nullptr);

// "n:" followed by n*n digits "1" (dark) or "0" (light) row by row; "" when the text does not fit.
QString qrText(const QString &text);

// 15-bit format information of an error-correction indicator (1 = L, 0 = M, 3 = Q, 2 = H) and mask.
int qrFormatBits(int eccIndicator, int mask);
// 18-bit version information (versions 7 and above).
int qrVersionBits(int version);
// Product in GF(2^8) reduced by 0x11D.
quint8 gfMultiply(quint8 a, quint8 b);
// Reed-Solomon error correction bytes of the data for a generator of the given degree.
QByteArray rsRemainder(const QByteArray &data, int degree);
// Function modules (finders, timing, alignment, format and version areas) of a version, 1 = function.
QrMatrix qrFunctionModules(int version);
// Penalty of a finished symbol: runs, 2x2 blocks and dark share (the finder-like rule is not scored).
int qrPenalty(const QrMatrix &m);

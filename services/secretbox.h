#pragma once

#include <QString>

// Secrets of the machine settings, sealed under a random 32-byte key of this user account that
// lives in a file of its own (mode 0600) in the data folder. A copied settings file without
// that key gives nothing away. Stored form: "dpapi:" + Base64 of magic, nonce and ciphertext.
class SecretBox
{
public:
    // The key file this account's secrets are sealed with.
    static QString defaultKeyPath();

    explicit SecretBox(QString keyPath);

    // The stored form; "" stays "", a stored form is returned unchanged. "" with a "[cfg]"
    // warning when the key cannot be made or read (the secret is then not kept).
    QString protect(const QString &plain) const;
    // The secret; plain text (no "dpapi:" prefix) is returned unchanged. "" with the "[cfg]"
    // warning when the value cannot be opened with this account's key.
    QString reveal(const QString &stored) const;

private:
    // Reads the key, creating it when create is set and the file is missing. 0 or an errno.
    int loadKey(unsigned char *key, bool create) const;

    QString m_keyPath;
};

#pragma once
// The device handshake: the device sends a 4-byte challenge (command 8 without
// data) and the program answers with 256 bytes (command 8 with data): 255
// answer bytes computed from the challenge with a keyed function, then one
// check byte. The programs and the device simulator share this module, so
// both sides compute the same answer from the same key.
//
// The key is a setting: Belvane.ini, section `Zarvo`, key "HandshakeKey",
// written as hexadecimal text. Without it (or when it is not valid hex) the
// built-in default below applies. Neither the challenge, the answer nor the
// key is ever written to a log.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace velstra {

constexpr size_t kHandshakeChallengeSize = 4;
constexpr size_t kHandshakeAnswerSize = 256;      // 255 answer bytes + 1 check byte
constexpr size_t kHandshakeAnswerBytes = 255;

// Belvane.ini place of the key.
inline constexpr const char* kHandshakeKeySection = "Zarvo";
inline constexpr const char* kHandshakeKeyName = "HandshakeKey";

// The key a device leaves the factory with, and so the one every program uses
// while the setting is absent. It is a shared default, not a secret: a
// workshop that gives its devices another key writes it to the setting.
inline constexpr const char* kDefaultHandshakeKeyHex =
    "5a6172766f2d48532d76312d4d6f7276656b2d44656661756c742d4b6579"; // 30 bytes

// The default key as bytes.
QByteArray DefaultHandshakeKey();

// Parses hexadecimal key text (blanks ignored, 1 to 64 bytes). Returns an
// empty array when the text is empty, not hex or of odd length.
QByteArray HandshakeKeyFromHex(const QString& text);

// The key from the settings file at iniPath ([Zarvo] HandshakeKey); the default
// when the file, the key or a valid value is missing. An invalid value is
// logged (without its text) as a warning.
QByteArray LoadHandshakeKey(const QString& iniPath);

// Fills answer[0..255] for the challenge: bytes 0..254 are the first 255 bytes
// of HMAC-SHA-256(key, challenge || n) for n = 0, 1, ... 7 laid end to end;
// byte 255 is the check byte (CheckByte of bytes 0..254).
void ComputeHandshakeAnswer(const QByteArray& key, const uint8_t challenge[kHandshakeChallengeSize],
                            uint8_t answer[kHandshakeAnswerSize]);

// Check byte of the 255 answer bytes: their XOR, inverted.
uint8_t HandshakeCheckByte(const uint8_t* answerBytes);

// True when `answer` (length `len`) is exactly the 256-byte answer to the
// challenge under the key. Compares in constant time.
bool VerifyHandshakeAnswer(const QByteArray& key, const uint8_t challenge[kHandshakeChallengeSize],
                           const uint8_t* answer, size_t len);

} // namespace velstra

#pragma once

#include <QByteArrayView>

namespace zorv::platform {

// The system's cryptography (OpenSSL's libcrypto here). Every call is synchronous, keeps no
// state between calls and may run on any thread.

// Fills length bytes from the system's preferred random generator; false when it fails.
bool fillRandom(void* out, qint64 length);

enum class GcmOutcome {
    Done,
    TagMismatch, // open only: the tag does not belong to this key, nonce, text and data
    Failed,
};

// AES-256-GCM in place over text (length bytes) with a 32-byte key, a 12-byte nonce and
// associated data (none when empty), each as one single pass. Seal writes the 16-byte tag;
// open checks the given one and leaves the text's bytes undefined unless it answers Done.
GcmOutcome aesGcmSeal(const unsigned char* key32, QByteArrayView nonce,
                      QByteArrayView associated, char* text, qint64 length,
                      unsigned char* tag16);
GcmOutcome aesGcmOpen(const unsigned char* key32, QByteArrayView nonce,
                      QByteArrayView associated, char* text, qint64 length,
                      const unsigned char* tag16);

// The SHA-256 digest of the bytes into digest32; false when the system fails.
bool sha256(QByteArrayView bytes, unsigned char* digest32);

// True when signature64 (r then s, 32 bytes each, big-endian) is a valid ECDSA P-256
// signature of digest32 under publicKey64 (the point's X then Y, 32 bytes each,
// big-endian); false for any other signature, a key that is not a point of the curve, or a
// failure of the system.
bool ecdsaP256Verify(const unsigned char* publicKey64, const unsigned char* digest32,
                     const unsigned char* signature64);

// DES in ECB mode without padding over the 16 bytes in place, under an 8-byte key whose parity
// bits are taken as they are; the key schedule is cleared afterwards. False when it fails.
bool desEcbEncrypt16(const unsigned char* key8, unsigned char* block16);

} // namespace zorv::platform

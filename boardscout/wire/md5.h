// MD5 message digest (RFC 1321), streaming: md5_init, then md5_append any number of times, then
// md5_finish. Every request to a board carries the digest of its 68 payload bytes. The result does
// not depend on the host's byte order: words are read and written byte by byte, least significant
// byte first.
#pragma once

#include <cstdint>

typedef uint8_t md5_byte_t;
typedef uint32_t md5_word_t;

struct md5_state_t {
    md5_word_t count[2]; // message length in bits, low word first
    md5_word_t abcd[4];  // chaining values A, B, C, D
    md5_byte_t buf[64];  // partial block waiting for more input
};

void md5_init(md5_state_t* state);
// Adds `nbytes` bytes to the message; a count of zero or less adds nothing.
void md5_append(md5_state_t* state, const md5_byte_t* data, int nbytes);
// Pads the message, appends its bit length and writes the 16-byte digest.
void md5_finish(md5_state_t* state, md5_byte_t digest[16]);
// Compresses one 64-byte block into the chaining values (used by md5_append and md5_finish).
void md5_process(md5_state_t* state, const md5_byte_t* block);

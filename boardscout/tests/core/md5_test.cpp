/*
 * Checks the md5_init, md5_append, md5_finish sequence against known digests, at the message
 * lengths where padding changes, and at the 68-byte payload length fed in different splits.
 * digestInPieces drives one state through the three calls in that order, and digestOf is its
 * single-piece case. Results are compared as hex text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "wire/md5.h"

namespace {

std::string digestInPieces(const std::vector<uint8_t>& message, const std::vector<int>& pieces) {
    md5_state_t state;
    md5_init(&state);
    size_t at = 0;
    for (int piece : pieces) {
        md5_append(&state, message.data() + at, piece);
        // The read position moves only for positive pieces, so a zero or negative piece neither
        // consumes bytes nor shifts later pieces; the last test expects md5_append to add nothing
        // for them.
        if (piece > 0)
            at += size_t(piece);
    }
    md5_byte_t digest[16];
    md5_finish(&state, digest);
    return testkit::toHex(digest, sizeof digest);
}

std::string digestOf(const std::string& text) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    return digestInPieces(bytes, {int(bytes.size())});
}

struct KnownDigest {
    std::string message;
    const char* digest;
};

TEST(Md5, MatchesTheRfc1321TestSuite) {
    const KnownDigest cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const KnownDigest& c : cases)
        EXPECT_EQ(digestOf(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, PaddingBoundaries) {
    // Around 56 bytes the length no longer fits the last block; at 64 a whole block is consumed.
    const KnownDigest cases[] = {
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const KnownDigest& c : cases)
        EXPECT_EQ(digestOf(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(Md5, A68BytePayloadGivesOneDigestHoweverItIsFed) {
    std::vector<uint8_t> payload(68);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i);
    const char* expected = "f752ebd79a813ef27c35bed69e2ee69f";
    EXPECT_EQ(digestInPieces(payload, {68}), expected);
    // A 60 + 8 split crosses the 64-byte block boundary inside the second append, and 68
    // single-byte appends feed every position separately.
    EXPECT_EQ(digestInPieces(payload, {60, 8}), expected);
    EXPECT_EQ(digestInPieces(payload, std::vector<int>(68, 1)), expected);
    // Pieces of zero or negative length add nothing.
    EXPECT_EQ(digestInPieces(payload, {0, 30, -5, 38, 0}), expected);
}

} // namespace

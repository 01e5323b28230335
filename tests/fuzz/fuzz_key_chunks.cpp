// The program reads up to 256 bytes at a time, so a key's bytes may arrive split anywhere.
// Fed in random chunks, the decoder must give the same keys as fed everything at once.
// A chunk of one byte is a key typed on its own; reads of a burst that the decoder may see
// split hold two bytes or more, so chunks are at least two bytes long (the last may be one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "keys/key_decoder.h"

using namespace console;

namespace {

constexpr int64_t kLongSilenceMs = 10000;

void drain(KeyDecoder& decoder, int64_t now, std::vector<int>& keys) {
    while (const std::optional<int> key = decoder.next(now)) keys.push_back(*key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    std::minstd_rand chunk_sizes(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
    const std::span<const uint8_t> bytes(data + 4, size - 4);

    KeyDecoder whole;
    std::vector<int> expected;
    whole.push(bytes, 0);
    drain(whole, 0, expected);
    drain(whole, kLongSilenceMs, expected);

    KeyDecoder chunked;
    std::vector<int> keys;
    int64_t now = 0;
    for (size_t at = 0; at < bytes.size(); ++now) {
        const size_t chunk = std::min<size_t>(2 + chunk_sizes() % 255, bytes.size() - at);
        chunked.push(bytes.subspan(at, chunk), now);
        at += chunk;
        drain(chunked, now, keys);
    }
    drain(chunked, now + kLongSilenceMs, keys);
    if (keys != expected) std::abort();
    return 0;
}

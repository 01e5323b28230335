#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

namespace console {

// Turns the bytes a terminal sends into the editor's key codes (1..255, or kRefusedKey).
// Time is passed in, in milliseconds, so that a lone Esc can be told from the start of a
// sequence by the silence after it.
class KeyDecoder {
  public:
    // A lone Esc (or an unfinished sequence) is final after this much silence.
    static constexpr int64_t kEscapeTimeoutMs = 40;

    void push(std::span<const uint8_t> bytes, int64_t now_ms);
    void push(std::string_view bytes, int64_t now_ms);
    // The next complete key, if any is decodable at this time.
    std::optional<int> next(int64_t now_ms);
    // When `next` may yield a key without further bytes, if bytes are pending.
    std::optional<int64_t> deadline() const;
    bool has_pending_bytes() const { return !pending_.empty(); }

  private:
    struct Decoded {
        size_t length;  // bytes consumed; 0 when more bytes are needed
        int key;
    };
    Decoded decode(size_t start, bool final) const;
    Decoded decode_escape(size_t start, bool final) const;
    Decoded decode_utf8(size_t start, bool final) const;

    std::deque<uint8_t> pending_;
    int64_t last_byte_ms_ = 0;
};

}  // namespace console

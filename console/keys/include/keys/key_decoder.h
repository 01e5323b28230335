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
    // A lone Esc is the Esc key after this much silence; a key typed sooner makes it Alt.
    static constexpr int64_t kEscapeTimeoutMs = 40;
    // A sequence or character already begun may arrive in pieces (a slow link): it is given
    // up, and swallowed, only after this much silence.
    static constexpr int64_t kSequenceTimeoutMs = 500;

    void push(std::span<const uint8_t> bytes, int64_t now_ms);
    void push(std::string_view bytes, int64_t now_ms);
    // The next complete key, if any is decodable at this time.
    std::optional<int> next(int64_t now_ms);
    // When `next` may yield a key without further bytes, if bytes are pending.
    std::optional<int64_t> deadline() const;
    bool has_pending_bytes() const { return !pending_.empty(); }

    // The terminal was asked for its cursor style (DECRQSS for DECSCUSR) and then for its
    // device attributes (DA1): until the latter's answer comes, both answers are taken from
    // the bytes as answers, never as keys.
    void expect_answers() { answers_expected_ = true; }
    bool answers_expected() const { return answers_expected_; }
    // The cursor style the terminal reported (DECSCUSR's number), once it has.
    std::optional<int> reported_cursor_style() const { return cursor_style_; }

  private:
    struct Decoded {
        size_t length;  // bytes consumed; 0 when more bytes are needed
        int key;
        bool skip_rest_of_sequence = false;  // an over-long sequence goes on after `length`
    };
    // What the silence so far allows to be decided.
    struct Silence {
        bool escape_over;    // a lone Esc is final
        bool sequence_over;  // an unfinished sequence is final
    };
    Decoded decode(size_t start, Silence silence) const;
    Decoded decode_escape(size_t start, Silence silence) const;
    Decoded decode_utf8(size_t start, Silence silence) const;
    bool holds_letter_for_a_mark() const;
    // A terminal's answer at `start` (a DCS string, a device attributes report), if one
    // stands there and answers are expected: its length, 0 while it is incomplete.
    std::optional<size_t> answer_at(size_t start, Silence silence) const;
    void take_answer(size_t length);

    std::deque<uint8_t> pending_;
    int64_t last_byte_ms_ = 0;
    size_t last_push_size_ = 0;
    bool skipping_sequence_ = false;
    bool answers_expected_ = false;
    std::optional<int> cursor_style_;
};

}  // namespace console
